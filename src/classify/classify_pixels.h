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

// Water, or land whose elevation in half steps is the blue byte above the floor, clamped.
constexpr std::uint8_t classifyPixel(std::uint8_t alpha, std::uint8_t blue) {
  if (alpha < alphaCutoff) return tilebits::water;
  if (blue == waterBlue) return tilebits::water;
  const int clamped = blue < elevationFloorBlue     ? elevationFloorBlue
                      : blue > elevationCeilingBlue ? elevationCeilingBlue
                                                    : blue;
  return static_cast<std::uint8_t>(tilebits::land | (clamped - elevationFloorBlue));
}

// `alphaBlue` holds (alpha, blue) pairs; writes one tile byte per pair into `tiles` (a grid row).
void classifyRow(std::span<const std::uint8_t> alphaBlue, std::span<std::uint8_t> tiles);

}  // namespace terrain
