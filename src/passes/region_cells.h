// The scanning passes' working copy of the grid: one byte per tile holding its kind and the
// scan's marks, framed by a one-tile border so that a fill steps to a neighbour without bounds
// tests. Laid out column after column like the grid, with a column stride of height + 2.
#pragma once

#include <cstdint>
#include <vector>

#include "core/huge_pages.h"
#include "passes/tile_index.h"
#include "terrain_pipeline.h"

namespace cellbits {
inline constexpr std::uint8_t land = 0;
inline constexpr std::uint8_t water = 1;
inline constexpr std::uint8_t kindMask = 1;
inline constexpr std::uint8_t visited = 2;
inline constexpr std::uint8_t removed = 4;  // the kind bit already holds the tile's new kind
inline constexpr std::uint8_t ocean = 8;
inline constexpr std::uint8_t border = 0x80;  // never equal to an unvisited tile of either kind
}  // namespace cellbits

struct RegionCells {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t stride = 0;  // height + 2
  HugePageVector<std::uint8_t> cells;

  TileIndex at(std::int64_t x, std::int64_t y) const {
    return static_cast<TileIndex>((x + 1) * stride + y + 1);
  }
  Coord coordOf(TileIndex i) const {
    return {static_cast<std::int64_t>(i) / stride - 1, static_cast<std::int64_t>(i) % stride - 1};
  }
};

// Kinds copied from the grid, nothing visited yet.
RegionCells makeRegionCells(const TerrainGrid& terrain);

// One connected region as runs down single columns: far fewer entries than tiles on any
// map-like region, so even an ocean's record is small.
struct Span {
  TileIndex first;  // cell index of the run's top cell
  TileIndex count;
};

struct Region {
  std::vector<Span> spans;
  std::size_t tiles = 0;
};

// Collects into `region` (cleared first) the connected region of the unvisited cell `start`: the
// cells of its kind reachable through unvisited cells of that kind, and marks them visited.
// Cells of the other kind are left unmarked, since a scan never asks about them. A span fill:
// it walks each column run in memory order and looks at the runs beside it, which keeps its
// accesses local on large maps; the spans come out in no particular order. `pending` is scratch
// kept by the caller so that a scan allocates nothing per region.
void fillRegion(RegionCells& rc, TileIndex start, Region& region, std::vector<TileIndex>& pending);

// Sets `bits` on every cell of `region`.
void markRegion(RegionCells& rc, const Region& region, std::uint8_t bits);

// Turns every cell of the visited `region` into the other kind and marks it removed, so that the
// cells show the grid as it will be once the marks are applied.
void removeRegion(RegionCells& rc, const Region& region);

// Writes a region that removeRegion turned over to the grid: each of its tiles takes the cell's
// new kind with Magnitude 0. Touches only the region's own tiles.
void applyRemoval(const RegionCells& rc, const Region& region, TerrainGrid& terrain);
