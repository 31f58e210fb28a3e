// Pixel classification: a pixel's alpha and premultiplied blue bytes become one tile byte.
#pragma once

#include <cstdint>
#include <span>

#include "terrain_pipeline.h"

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
