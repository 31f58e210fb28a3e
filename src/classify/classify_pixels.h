// Pixel classification: a pixel's alpha and premultiplied blue bytes become one tile code.
#pragma once

#include <cstdint>
#include <span>

#include "terrain_pipeline.h"

// One byte per pixel between decoding and the grid: a land elevation step 0..60 (elevation =
// step * 0.5), or waterCode.
inline constexpr std::uint8_t waterCode = 0xFF;

constexpr std::uint8_t classifyPixel(std::uint8_t alpha, std::uint8_t blue) {
  if (alpha < alphaCutoff) return waterCode;
  if (blue == waterBlue) return waterCode;
  const int clamped = blue < elevationFloorBlue     ? elevationFloorBlue
                      : blue > elevationCeilingBlue ? elevationCeilingBlue
                                                    : blue;
  return static_cast<std::uint8_t>(clamped - elevationFloorBlue);
}

// `alphaBlue` holds (alpha, blue) pairs; writes one code per pair into `codes`.
void classifyRow(std::span<const std::uint8_t> alphaBlue, std::span<std::uint8_t> codes);

// The whole tile for a code, as classification writes it: every field set.
constexpr Terrain tileFromCode(std::uint8_t code) {
  if (code == waterCode)
    return Terrain{.Type = Water, .Shoreline = false, .Magnitude = 0, .Ocean = false};
  return Terrain{.Type = Land, .Shoreline = false, .Magnitude = code * 0.5, .Ocean = false};
}

// The full grid from row-major codes (as decoded), each tile written whole.
TerrainGrid buildTerrainGrid(const std::uint8_t* codes, std::int64_t width, std::int64_t height);
