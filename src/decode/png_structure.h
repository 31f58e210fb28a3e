// The chunk sequence of a PNG file checked against the ordering rules, reduced to the chunks that
// decoding interprets: header, palette, transparency and the image data.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/error.h"
#include "decode/png_decoder.h"

namespace terrain::detail {

enum PngColorType : std::uint8_t {
  pngGrey = 0,
  pngTruecolour = 2,
  pngIndexed = 3,
  pngGreyAlpha = 4,
  pngTruecolourAlpha = 6,
};

struct PngStructure {
  PngHeader header;
  std::span<const std::uint8_t> palette;  // PLTE data, empty when there is none
  bool hasTransparency = false;
  std::span<const std::uint8_t> transparency;            // tRNS data
  std::vector<std::span<const std::uint8_t>> imageData;  // IDAT data in file order
  std::uint64_t imageDataBytes = 0;
};

// Checks the IHDR fields: sizes, a colour type with an allowed bit depth, methods.
expected<PngHeader, Error> parseIhdr(std::span<const std::uint8_t> data);

// The signature and IHDR alone.
expected<PngHeader, Error> readPngHeaderChunk(std::span<const std::uint8_t> png);

// Walks every chunk up to and including IEND (CRCs included) and nothing after it.
expected<PngStructure, Error> readPngStructure(std::span<const std::uint8_t> png);

}  // namespace terrain::detail
