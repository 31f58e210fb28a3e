// The terrain pipeline's public records and entry points: PNG bytes in, packed grids and a
// thumbnail raster out. Every pass works on one map's own grid; nothing here is shared between
// maps.
#pragma once

#include <algorithm>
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

// One byte per tile, from classification to packing. What a tile needs for every output fits:
//   bit 7      1 on land, 0 on water
//   land:  bit 6 Shoreline; bits 0-5 the elevation in half steps (0..60)
//   water: bit 6 Ocean;     bits 0-5 the shore step s: 0 before the distance pass and on a map
//          without land, else the distance + 1, saturated at 63. s == 1 is the shoreline: a water
//          tile touches land exactly when its distance is 0. Distances of 62 and more read as 62;
//          no output byte changes above 60 (the packed code stops at 31, the thumbnail at 20).
// Land never carries Ocean. Tiles that no pass produces (water on the shoreline with a distance
// other than 0, land with Ocean) cannot be stored.
namespace tilebits {
inline constexpr std::uint8_t land = 0x80;
inline constexpr std::uint8_t shoreline = 0x40;  // on land
inline constexpr std::uint8_t ocean = 0x40;      // on water
inline constexpr std::uint8_t value = 0x3F;      // elevation half steps, or shore step
inline constexpr std::uint8_t water = 0x00;      // a plain water tile, as classified
inline constexpr std::uint8_t maxStep = 63;
}  // namespace tilebits

// The tile a byte stands for.
constexpr Terrain terrainFromTile(std::uint8_t b) {
  if (b & tilebits::land) {
    return {.Type = Land,
            .Shoreline = (b & tilebits::shoreline) != 0,
            .Magnitude = 0.5 * (b & tilebits::value),
            .Ocean = false};
  }
  const int step = b & tilebits::value;
  return {.Type = Water,
          .Shoreline = step == 1,
          .Magnitude = step <= 1 ? 0.0 : static_cast<double>(step - 1),
          .Ocean = (b & tilebits::ocean) != 0};
}

// The byte of a tile the passes can produce (see above); fields it cannot hold are dropped.
constexpr std::uint8_t tileFromTerrain(Terrain t) {
  if (t.Type == Land) {
    const auto halfSteps = static_cast<int>(2 * t.Magnitude);
    return static_cast<std::uint8_t>(tilebits::land | (t.Shoreline ? tilebits::shoreline : 0) |
                                     (halfSteps & tilebits::value));
  }
  int step = 0;
  if (t.Shoreline) {
    step = 1;
  } else if (t.Magnitude > 0) {
    step = t.Magnitude >= tilebits::maxStep - 1 ? tilebits::maxStep
                                                : static_cast<int>(t.Magnitude) + 1;
  }
  return static_cast<std::uint8_t>((t.Ocean ? tilebits::ocean : 0) | step);
}

// Room kept in front of the tiles for the packed format's header, so that the full grid becomes
// its own packed buffer without a copy.
inline constexpr std::int64_t packedHeaderBytes = 4;

// `width` x `height` tile bytes, row after row (the order in which images decode and packed grids
// are written), behind packedHeaderBytes of header room. Indices are 64-bit: 65535 x 65535 tiles
// do not fit 32 bits.
struct TerrainGrid {
  std::int64_t width = 0;
  std::int64_t height = 0;
  HugePageVector<std::uint8_t> bytes;

  TerrainGrid() = default;
  // Every tile the zero tile (land, elevation 0, no flags).
  TerrainGrid(std::int64_t columns, std::int64_t rows) : TerrainGrid(uninitialised(columns, rows)) {
    for (std::uint8_t& tile : tiles()) tile = tilebits::land;
  }
  // Tiles left unwritten: their pages cost nothing until a row is stored.
  static TerrainGrid uninitialised(std::int64_t columns, std::int64_t rows) {
    TerrainGrid grid;
    grid.width = columns;
    grid.height = rows;
    grid.bytes =
        HugePageVector<std::uint8_t>(static_cast<std::size_t>(packedHeaderBytes + columns * rows));
    return grid;
  }

  // All tile bytes, row after row.
  std::span<std::uint8_t> tiles() {
    return {bytes.data() + packedHeaderBytes, static_cast<std::size_t>(width * height)};
  }
  std::span<const std::uint8_t> tiles() const {
    return {bytes.data() + packedHeaderBytes, static_cast<std::size_t>(width * height)};
  }
  std::uint8_t* row(std::int64_t y) { return bytes.data() + packedHeaderBytes + y * width; }
  const std::uint8_t* row(std::int64_t y) const {
    return bytes.data() + packedHeaderBytes + y * width;
  }
  std::uint8_t& at(std::int64_t x, std::int64_t y) { return row(y)[x]; }
  std::uint8_t at(std::int64_t x, std::int64_t y) const { return row(y)[x]; }

  // Tile [x][y] as the record it reads as.
  Terrain tile(std::int64_t x, std::int64_t y) const { return terrainFromTile(at(x, y)); }
  void setTile(std::int64_t x, std::int64_t y, Terrain t) { at(x, y) = tileFromTerrain(t); }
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
// row. Logs the first eight bytes. The first form packs a copy; the second packs the grid's own
// bytes in place and hands them over, the grid is left empty.
HugePageVector<std::uint8_t> packTerrain(const TerrainGrid& terrain);
HugePageVector<std::uint8_t> packTerrain(TerrainGrid&& terrain);
void logBinaryAsBits(std::span<const std::uint8_t> data, std::int64_t length);

// Thumbnail rendering by point sampling at scale `quality`.
ThumbnailRaster createMapThumbnail(const TerrainGrid& terrain, double quality);
RGBA getThumbnailColor(Terrain t);

// Cleaning and annotation passes, in place on the full grid, in this order. processWater ends
// with processShore and processDistToLand when the grid holds water.
void removeSmallIslands(TerrainGrid& terrain, bool removeSmall);
void processWater(TerrainGrid& terrain, bool removeSmall);
void processShore(TerrainGrid& terrain);
void processDistToLand(TerrainGrid& terrain);
