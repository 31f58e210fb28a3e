// Tiny text fixtures for grids: one string per row, '#' land and '.' water, top row first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "grid/terrain_grid.h"
#include "support/grid_tiles.h"

namespace terrain::test_support {

// A row of `n` tiles of one kind ('#' or '.'), to be joined with others.
inline std::string repeat(char tile, std::size_t n) {
  return std::string(n, tile);
}

inline TerrainGrid gridFromRows(const std::vector<std::string_view>& rows) {
  const auto height = static_cast<std::int64_t>(rows.size());
  const auto width = height == 0 ? 0 : static_cast<std::int64_t>(rows[0].size());
  TerrainGrid grid = landGrid(width, height);
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      at(grid, x, y) = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#'
                           ? tilebits::land
                           : tilebits::water;
    }
  }
  return grid;
}

// The grid's kinds as rows of '#' and '.', for readable failure messages.
inline std::vector<std::string> rowsFromGrid(const TerrainGrid& grid) {
  std::vector<std::string> rows(static_cast<std::size_t>(grid.height),
                                std::string(static_cast<std::size_t>(grid.width), '.'));
  for (std::int64_t x = 0; x < grid.width; ++x) {
    for (std::int64_t y = 0; y < grid.height; ++y) {
      if (tileAt(grid, x, y).Type == Land)
        rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
    }
  }
  return rows;
}

}  // namespace terrain::test_support
