// Pixel classification: a pixel's alpha and premultiplied blue bytes become one tile byte.
#pragma once

#include <cstdint>
#include <span>

#include "grid/tile.h"

namespace terrain {

// Below this alpha a pixel is water, whatever its colour.
inline constexpr int alphaCutoff = 20;
// The one blue value that marks water.
inline constexpr int waterBlue = 106;
// Land elevation: the blue byte clamped to this range, in half steps above the floor.
inline constexpr int elevationFloorBlue = 140;
inline constexpr int elevationCeilingBlue = 200;

// classifyPixel: one pixel's alpha and premultiplied blue bytes as a tile byte.
//
// Reads:   the alpha and the premultiplied blue byte (for 16-bit images, their high bytes).
// Writes:  a whole tile byte (grid/tile.h): tilebits::water (0x00) when alpha < alphaCutoff or
//          blue == waterBlue; else bit 7 set and bits 0-5 the blue clamped to
//          [elevationFloorBlue, elevationCeilingBlue] less the floor, i.e. elevation 0..30 in
//          half steps. Bit 6 is always clear.
// Pre:     none; every pair of bytes has a tile.
// Post:    no flag is set and water's step is 0: the state the cleaning passes start from.
// Cost:    O(1), no memory.
// Correctness: tests/generate_map_test.cpp
//          `GenerateMap.ClassifiesPixelsByAlphaAndPremultipliedBlue` (a table of pixels on both
//          sides of every threshold, through the whole pipeline) and
//          `GenerateMap.GreyscaleSamplesClassifyByTheirHighByte`; the premultiplied blue itself:
//          tests/png_premultiply_test.cpp `PngPremultiply.*` and the PNG contract corpus.
constexpr std::uint8_t classifyPixel(std::uint8_t alpha, std::uint8_t blue) {
  if (alpha < alphaCutoff) return tilebits::water;
  if (blue == waterBlue) return tilebits::water;
  const int clamped = blue < elevationFloorBlue     ? elevationFloorBlue
                      : blue > elevationCeilingBlue ? elevationCeilingBlue
                                                    : blue;
  return static_cast<std::uint8_t>(tilebits::land | (clamped - elevationFloorBlue));
}

// classifyRow: one decoded row classified straight into its grid row.
//
// Reads:   `alphaBlue`, (alpha, premultiplied blue) byte pairs as the decoder hands them over.
// Writes:  every byte of `tiles`, tiles[i] = classifyPixel(alphaBlue[2i], alphaBlue[2i + 1]).
// Pre:     alphaBlue.size() >= 2 * tiles.size().
// Post:    as classifyPixel, for the whole row.
// Cost:    O(width) time, one sweep; no memory.
// Correctness: as classifyPixel.
void classifyRow(std::span<const std::uint8_t> alphaBlue, std::span<std::uint8_t> tiles);

}  // namespace terrain
