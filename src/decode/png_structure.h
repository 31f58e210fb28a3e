// The chunk sequence of a PNG file checked against the ordering rules, reduced to the chunks that
// decoding interprets: header, palette, transparency and the image data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/error.h"
#include "decode/png_header.h"

namespace terrain::detail {

struct PngStructure {
  PngHeader header;
  std::span<const std::uint8_t> palette;  // PLTE data, empty when there is none
  bool hasTransparency = false;
  std::span<const std::uint8_t> transparency;            // tRNS data
  std::vector<std::span<const std::uint8_t>> imageData;  // IDAT data in file order
  std::uint64_t imageDataBytes = 0;
};

// Walks every chunk after IHDR up to and including IEND (CRCs included) and nothing after it;
// `header` and `offset` as readPngHeader left them.
expected<PngStructure, Error> readPngStructure(std::span<const std::uint8_t> png,
                                               const PngHeader& header, std::size_t offset);
// The same, reading the header first.
expected<PngStructure, Error> readPngStructure(std::span<const std::uint8_t> png);

}  // namespace terrain::detail
