#include "passes/water_bodies.h"

#include <utility>

#include "core/logger.h"
#include "passes/region_cells.h"
#include "passes/shoreline.h"
#include "terrain_pipeline.h"

// The ocean is the first body found among those of the greatest size: a later body takes its
// place only when strictly larger. A body that does not take the place then, or loses it later,
// can never be the ocean, so a small one is marked for removal at once and no list of bodies is
// kept: only the current ocean's record and the body being looked at.
void processWater(TerrainGrid& terrain, bool removeSmall) {
  logMessage("Processing water bodies");

  RegionCells rc = makeRegionCells(terrain);
  Region ocean;
  Region body;
  std::vector<TileIndex> pending;
  std::int64_t smallLakes = 0;

  for (std::int64_t x = 0; x < rc.width; ++x) {
    for (std::int64_t y = 0; y < rc.height; ++y) {
      const TileIndex start = rc.at(x, y);
      if (rc.cells[start] != cellbits::water) continue;  // land, or water of an earlier body
      fillRegion(rc, start, body, pending);
      Region* small = &body;
      if (body.tiles > ocean.tiles) {
        std::swap(ocean, body);  // `body` now holds the one displaced, if any
        small = body.tiles > 0 ? &body : nullptr;
      }
      if (removeSmall && small != nullptr && small->tiles < minLakeSize) {
        removeRegion(rc, *small);
        ++smallLakes;
      }
    }
  }

  if (ocean.tiles == 0) {
    logMessage("No water bodies found in the map");
    return;
  }
  markRegion(rc, ocean, cellbits::ocean);

  logf("Identified ocean with {} water tiles", ocean.tiles);
  if (removeSmall) {
    logMessage("Searching for small water bodies for removal");
    logf("Identified and removed {} bodies of water smaller than {} tiles", smallLakes,
         minLakeSize);
  }

  // The cells now hold the final kinds: the shores and distances are worked out on them, and
  // the grid is written once, marks included.
  annotateFromCells(rc, terrain);
}
