// Tile-by-tile access to a grid, for fixtures and checks: the passes work on whole rows and tile
// bytes, and never need it.
#pragma once

#include <cstdint>

#include "grid/terrain_grid.h"
#include "grid/tile.h"

namespace terrain::test_support {

// The byte of a tile the passes can produce (see grid/tile.h); fields it cannot hold are dropped.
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

// A grid of `columns` x `rows` zero tiles (land, elevation 0, no flags).
inline TerrainGrid landGrid(std::int64_t columns, std::int64_t rows) {
  TerrainGrid grid = TerrainGrid::uninitialised(columns, rows);
  for (std::uint8_t& tile : grid.tiles()) tile = tilebits::land;
  return grid;
}

inline std::uint8_t& at(TerrainGrid& grid, std::int64_t x, std::int64_t y) {
  return grid.row(y)[x];
}
inline std::uint8_t at(const TerrainGrid& grid, std::int64_t x, std::int64_t y) {
  return grid.row(y)[x];
}

// Tile [x][y] as the record it reads as, and set from one.
inline Terrain tileAt(const TerrainGrid& grid, std::int64_t x, std::int64_t y) {
  return terrainFromTile(at(grid, x, y));
}
inline void setTileAt(TerrainGrid& grid, std::int64_t x, std::int64_t y, Terrain t) {
  at(grid, x, y) = tileFromTerrain(t);
}

}  // namespace terrain::test_support
