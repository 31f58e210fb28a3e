// The terrain pipeline's public records and entry points: PNG bytes in, packed grids and a
// thumbnail raster out. Every pass works on one map's own grid; nothing here is shared between
// maps.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/huge_pages.h"

// ---- Tiles and grids -------------------------------------------------------------------------

using TerrainType = std::int64_t;
inline constexpr TerrainType Land = 0;
inline constexpr TerrainType Water = 1;

// The zero value is a land tile with both flags clear and Magnitude 0.
struct Terrain {
  TerrainType Type = Land;
  bool Shoreline = false;
  // Land: elevation 0..30 in steps of 0.5. Water: steps through water to the nearest shore tile.
  double Magnitude = 0;
  bool Ocean = false;
};

struct Coord {
  std::int64_t X = 0;
  std::int64_t Y = 0;
  friend bool operator==(Coord, Coord) = default;
};

// `width` columns of `height` tiles, in one allocation, column after column, so that [x][y] order
// is memory order and the passes' x-outer, y-inner scans walk it linearly.
struct TerrainGrid {
  std::int64_t width = 0;
  std::int64_t height = 0;
  HugePageVector<Terrain> tiles;

  TerrainGrid() = default;
  TerrainGrid(std::int64_t columns, std::int64_t rows)
      : width(columns), height(rows), tiles(static_cast<std::size_t>(columns * rows)) {}

  std::span<Terrain> operator[](std::int64_t x) {
    return {tiles.data() + x * height, static_cast<std::size_t>(height)};
  }
  std::span<const Terrain> operator[](std::int64_t x) const {
    return {tiles.data() + x * height, static_cast<std::size_t>(height)};
  }
  std::int64_t index(std::int64_t x, std::int64_t y) const { return x * height + y; }
};

// ---- Pipeline records --------------------------------------------------------------------------

struct GeneratorArgs {
  std::string Name;                       // used in log lines only
  std::vector<std::uint8_t> ImageBuffer;  // the whole PNG file
  std::string MapInfo;                    // carried, not read
  bool RemoveSmall = true;                // remove small islands and small lakes
};

// 8-bit RGBA, row by row, stride exactly 4 * width, origin (0, 0); stored unpremultiplied.
struct ThumbnailRaster {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<std::uint8_t> pixels;
};

struct MapResult {
  // Packed grids; as large as the source image, so on huge pages like the grids themselves.
  HugePageVector<std::uint8_t> Map;      // packed full grid
  HugePageVector<std::uint8_t> MiniMap;  // packed mini grid
  ThumbnailRaster Thumb;
};

struct RGBA {
  std::uint8_t R = 0;
  std::uint8_t G = 0;
  std::uint8_t B = 0;
  std::uint8_t A = 0;
  friend bool operator==(RGBA, RGBA) = default;
};

struct ThumbData {
  std::span<const std::uint8_t> Data;
  std::int64_t Width = 0;
  std::int64_t Height = 0;
};

// ---- Entry points
// --------------------------------------------------------------------------------

// Decode, classify, clean, annotate, shrink, render and pack one map. Fails only on an image it
// cannot take (undecodable, or outside the sizes a packed grid can describe).
std::expected<MapResult, Error> GenerateMap(GeneratorArgs args);

// Classification thresholds.
inline constexpr int alphaCutoff = 20;
inline constexpr int waterBlue = 106;
inline constexpr int elevationFloorBlue = 140;
inline constexpr int elevationCeilingBlue = 200;

// Mini map (half resolution, water wins within each 2x2 block).
TerrainGrid createMiniMap(const TerrainGrid& tm);

// Packed terrain format: 4-byte header (width, height as u16 LE), then one byte per tile, row by
// row. Logs the first eight bytes.
HugePageVector<std::uint8_t> packTerrain(const TerrainGrid& terrain);
void logBinaryAsBits(std::span<const std::uint8_t> data, std::int64_t length);

// Thumbnail rendering by point sampling at scale `quality`.
ThumbnailRaster createMapThumbnail(const TerrainGrid& terrain, double quality);
RGBA getThumbnailColor(Terrain t);

// Cleaning and annotation passes, in place on the full grid, in this order.
void removeSmallIslands(TerrainGrid& terrain, bool removeSmall);
void processWater(TerrainGrid& terrain, bool removeSmall);
