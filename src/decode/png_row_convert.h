// Turns one unfiltered scanline into (alpha byte, premultiplied blue byte) pairs. The colour type,
// bit depth and transparency are resolved once per image into a function and its tables, so the
// per-pixel loops hold no format branches.
#pragma once

#include <array>
#include <cstdint>

#include "decode/png_structure.h"
#include "decode/png_unfilter.h"

namespace terrain::detail {

struct RowConverter {
  using Convert = void (*)(const RowConverter& self, const std::uint8_t* row, std::uint32_t width,
                           std::uint8_t* out);
  Convert convert = nullptr;
  // The bytes of each pixel that `convert` reads, and so the only ones worth unfiltering.
  FilterLanes lanes;
  // Greyscale of up to 8 bits and indexed images: sample value -> (alpha, blue) pair.
  std::array<std::uint8_t, 512> sampleTable{};
  // The transparent colour for truecolour and 16-bit greyscale: grey, or red, green and blue.
  std::array<std::uint16_t, 3> transparent{};
};

RowConverter makeRowConverter(const PngStructure& png);

// `row` holds the scanline's bytes after its filter byte; `out` receives 2 * width bytes.
inline void convertRow(const RowConverter& converter, const std::uint8_t* row, std::uint32_t width,
                       std::uint8_t* out) {
  converter.convert(converter, row, width, out);
}

}  // namespace terrain::detail
