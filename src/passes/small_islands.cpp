#include "passes/small_islands.h"

#include "core/logger.h"
#include "passes/region_cells.h"
#include "terrain_pipeline.h"

void removeSmallIslands(TerrainGrid& terrain, bool removeSmall) {
  if (!removeSmall) return;

  RegionCells rc = makeRegionCells(terrain);
  Region body;
  std::vector<TileIndex> pending;
  std::int64_t smallIslands = 0;

  // Bodies are disjoint, so removing one as soon as it is found changes no later body. Islands
  // are small, so writing each one's tiles at once costs far less than a sweep over the grid.
  for (std::int64_t x = 0; x < rc.width; ++x) {
    for (std::int64_t y = 0; y < rc.height; ++y) {
      const TileIndex start = rc.at(x, y);
      if (rc.cells[start] != cellbits::land) continue;  // water, or land of an earlier body
      fillRegion(rc, start, body, pending);
      if (body.tiles < minIslandSize) {
        removeRegion(rc, body);
        applyRemoval(rc, body, terrain);
        ++smallIslands;
      }
    }
  }

  logf("Identified and removed {} islands smaller than {} tiles", smallIslands, minIslandSize);
}
