// The mini map as a grid of its own, the full grid left as it is: the whole-grid form of the mini
// map step that the pipeline runs fused with the thumbnail and packing (pipeline/finish_grids.h),
// kept for the tests and benchmarks that compare against it or time it alone.
#pragma once

#include <cstdint>

#include "core/row_bands.h"
#include "grid/terrain_grid.h"
#include "passes/mini_map.h"

namespace terrain::test_support {

// The half-resolution grid by shrinkRowPair, by bands of mini rows on the cores (`split`). An odd
// last column or row is never read; sides under 2 give an empty grid. A mini row is written by
// one band only, from full rows no one writes during the call, so every split gives one result.
inline TerrainGrid createMiniMap(const TerrainGrid& grid, Split split = {}) {
  const std::int64_t miniWidth = grid.width / 2;
  TerrainGrid miniMap = TerrainGrid::uninitialised(miniWidth, grid.height / 2);
  RowBands(split, miniMap.height, 2 * grid.width).forEach([&](std::int64_t, RowRange rows) {
    for (std::int64_t j = rows.begin; j < rows.end; ++j)
      shrinkRowPair(grid.row(2 * j), grid.row(2 * j + 1), miniMap.row(j), miniWidth);
  });
  return miniMap;
}

}  // namespace terrain::test_support
