// Bodies drawn over many rows, for the fills by bands: each shape is a path of tiles, every tile
// beside an earlier one, so that any first part of it is one body too.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "grid/tile.h"
#include "support/reference_passes.h"

namespace terrain::test_support::shapes {

using Path = std::vector<Coord>;

// Runs of `run` tiles along every other row, left and right in turn, joined by one tile at their
// ends: crosses `rows` rows.
inline Path serpentine(Coord origin, std::int64_t run, std::int64_t rows) {
  Path path;
  for (std::int64_t r = 0; r < rows; ++r) {
    const bool rightwards = r % 4 == 0;
    if (r % 2 == 0) {
      for (std::int64_t k = 0; k < run; ++k)
        path.push_back({origin.X + (rightwards ? k : run - 1 - k), origin.Y + r});
    } else {
      path.push_back({origin.X + (r % 4 == 1 ? run - 1 : 0), origin.Y + r});
    }
  }
  return path;
}

// A square spiral inwards from the top left corner of a `side` x `side` square, clockwise, its
// turns a row or column apart: legs of side, side - 1, side - 1, side - 3, side - 3, ... tiles.
inline Path spiral(Coord origin, std::int64_t side) {
  constexpr std::array<Coord, 4> directions = {{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}};
  Path path;
  Coord at{origin.X - 1, origin.Y};
  for (std::int64_t leg = 0;; ++leg) {
    const std::int64_t length = leg == 0 ? side : side - 1 - 2 * ((leg - 1) / 2);
    if (length <= 0) break;
    const Coord d = directions[static_cast<std::size_t>(leg % 4)];
    for (std::int64_t k = 0; k < length; ++k) {
      at = {at.X + d.X, at.Y + d.Y};
      path.push_back(at);
    }
  }
  return path;
}

// Two arms `armWidth` wide and `armHeight` tall, `gap` columns apart, joined only by a bar of
// their last `armWidth` rows: at the bottom, or at the top when `opensDown`. Down the left arm
// from its open end, along the bar, back up the right arm.
inline Path uShape(Coord origin, std::int64_t armWidth, std::int64_t armHeight, std::int64_t gap,
                   bool opensDown = false) {
  Path path;
  // Row r counted from the open end.
  const auto tile = [&](std::int64_t x, std::int64_t r) {
    path.push_back({origin.X + x, opensDown ? origin.Y + armHeight - 1 - r : origin.Y + r});
  };
  const std::int64_t barFrom = armHeight - armWidth;
  for (std::int64_t r = 0; r < barFrom; ++r) {
    for (std::int64_t x = 0; x < armWidth; ++x) tile(x, r);
  }
  for (std::int64_t r = barFrom; r < armHeight; ++r) {
    for (std::int64_t x = 0; x < 2 * armWidth + gap; ++x) tile(x, r);
  }
  for (std::int64_t r = barFrom - 1; r >= 0; --r) {
    for (std::int64_t x = armWidth + gap; x < 2 * armWidth + gap; ++x) tile(x, r);
  }
  return path;
}

// `tiles` tiles row after row of a block `width` wide.
inline Path block(Coord origin, std::int64_t width, std::int64_t tiles) {
  Path path;
  for (std::int64_t i = 0; i < tiles; ++i)
    path.push_back({origin.X + i % width, origin.Y + i / width});
  return path;
}

// The first `tiles` tiles of `path` (all when negative) become `kind`.
inline void paint(reference::WideGrid& grid, const Path& path, TerrainType kind,
                  std::int64_t tiles = -1) {
  const auto n = tiles < 0 ? path.size() : static_cast<std::size_t>(tiles);
  for (const Coord c : std::span(path).first(n)) grid[c.X][c.Y].Type = kind;
}

}  // namespace terrain::test_support::shapes
