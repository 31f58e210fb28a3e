#include "passes/water_bodies.h"

#include "core/logger.h"
#include "passes/region_cells.h"
#include "passes/shoreline.h"
#include "terrain_pipeline.h"

// The ocean is the first body found among those of the greatest size: a later body takes its
// place only when strictly larger. A body that does not take the place then, or loses it later,
// can never be the ocean, so a small one is marked for removal at once and no list of bodies is
// kept. Only the ocean's first tile and size are remembered; its tiles are found again at the end.
void processWater(TerrainGrid& terrain, bool removeSmall) {
  logMessage("Processing water bodies");

  RegionCells rc = makeRegionCells(terrain);
  std::vector<TileIndex> body;
  body.reserve(static_cast<std::size_t>(rc.waterCount));
  TileIndex oceanStart = 0;
  std::size_t oceanSize = 0;
  std::int64_t smallLakes = 0;

  for (std::int64_t x = 0; x < rc.width; ++x) {
    for (std::int64_t y = 0; y < rc.height; ++y) {
      const TileIndex start = rc.at(x, y);
      if (rc.cells[start] != cellbits::water) continue;  // land, or water of an earlier body
      fillRegion(rc, start, body);
      const std::size_t size = body.size();
      if (size > oceanSize) {
        if (removeSmall && oceanSize > 0 && oceanSize < minLakeSize) {
          markRegion(rc, oceanStart, cellbits::removed, body);
          ++smallLakes;
        }
        oceanStart = start;
        oceanSize = size;
      } else if (removeSmall && size < minLakeSize) {
        for (const TileIndex i : body) rc.cells[i] |= cellbits::removed;
        ++smallLakes;
      }
    }
  }

  if (oceanSize == 0) {
    logMessage("No water bodies found in the map");
    return;
  }
  markRegion(rc, oceanStart, cellbits::ocean, body);
  applyMarks(rc, terrain);
  // The working copy is done with; free it before the shoreline passes allocate theirs.
  rc = RegionCells{};
  body = std::vector<TileIndex>{};

  logf("Identified ocean with {} water tiles", oceanSize);
  if (removeSmall) {
    logMessage("Searching for small water bodies for removal");
    logf("Identified and removed {} bodies of water smaller than {} tiles", smallLakes,
         minLakeSize);
  }

  ShorelineScan shore = markShorelines(terrain);
  measureDistToLand(std::move(shore), terrain);
}
