// The scanning passes' working copy of the grid: one byte per tile holding its kind and the
// scan's marks, framed by a one-tile border so that a fill steps to a neighbour without bounds
// tests. Laid out column after column like the grid, with a column stride of height + 2.
#pragma once

#include <cstdint>
#include <vector>

#include "passes/tile_index.h"
#include "terrain_pipeline.h"

namespace cellbits {
inline constexpr std::uint8_t land = 0;
inline constexpr std::uint8_t water = 1;
inline constexpr std::uint8_t kindMask = 1;
inline constexpr std::uint8_t visited = 2;
inline constexpr std::uint8_t removed = 4;  // the tile changes kind when the marks are applied
inline constexpr std::uint8_t ocean = 8;
inline constexpr std::uint8_t border = 0x80;  // never equal to an unvisited tile of either kind
}  // namespace cellbits

struct RegionCells {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t stride = 0;  // height + 2
  std::vector<std::uint8_t> cells;
  std::int64_t landCount = 0;
  std::int64_t waterCount = 0;

  TileIndex at(std::int64_t x, std::int64_t y) const {
    return static_cast<TileIndex>((x + 1) * stride + y + 1);
  }
  Coord coordOf(TileIndex i) const {
    return {static_cast<std::int64_t>(i) / stride - 1, static_cast<std::int64_t>(i) % stride - 1};
  }
};

// Kinds copied from the grid, nothing visited yet.
RegionCells makeRegionCells(const TerrainGrid& terrain);

// Collects into `region` (cleared first) the connected region of the unvisited cell `start`: the
// cells of its kind reachable through unvisited cells of that kind, in breadth-first order with
// neighbours taken left, right, above, below, the same order getArea gives. Marks them visited;
// cells of the other kind are left unmarked, since a scan never asks about them. `region` is
// both the result and the queue, so a scan that reuses it allocates nothing per region.
void fillRegion(RegionCells& rc, TileIndex start, std::vector<TileIndex>& region);

// Sets `bits` on every cell of the region of `start`: cells connected to it through cells that
// equal cells[start] exactly. Used to find a region again after the scan, by its first tile.
void markRegion(RegionCells& rc, TileIndex start, std::uint8_t bits,
                std::vector<TileIndex>& queue);

// Writes the marks back to the grid in one sweep: a removed tile takes the other kind with
// Magnitude 0; an ocean tile gets Ocean set. Other fields are left as they are.
void applyMarks(const RegionCells& rc, TerrainGrid& terrain);
