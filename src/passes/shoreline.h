// Shorelines, and each water tile's distance to land.
#pragma once

#include "grid/terrain_grid.h"

namespace terrain {

// processShore: a land tile is on the shoreline when a 4-neighbour inside the grid is water (the
// outside counts as neither). Water needs no flag: it touches land exactly when its distance is 0,
// which processDistToLand stores as step 1. Logs "Identifying shorelines".
//
// Reads:   bit 7 of every tile.
// Writes:  bit 6 of land tiles (set or cleared); water tiles and every other bit are untouched.
// Pre:     none: a stale flag is rewritten.
// Post:    each land tile's bit 6 is set exactly when a 4-neighbour inside the grid is water.
// Cost:    O(N) time, one sweep without branches (it vectorises). Memory beyond the grid: two rows
//          (the current row as it was, with a land tile at each end; a land row for the outside).
// Correctness: tests/shoreline_test.cpp
//          `ShorelineTest.MatchesManhattanDistanceAndTheLiteralPassesOnRandomGrids` (against a
//          brute-force look at the neighbours and the literal passes of
//          tests/support/reference_passes.h),
//          `ShorelineTest.MarksBothSidesOfTheShoreAndMeasuresThroughWater` (text-grid fixtures),
//          `ShorelineTest.RewritesStaleStepsAndFlagsAndKeepsOcean`.
void processShore(TerrainGrid& terrain);

// processDistToLand: every water tile's distance to land, the least number of steps through water
// to a water tile that touches land, stored as its shore step (distance + 1). Logs "Setting Water
// tiles magnitude = Manhattan distance from nearest land".
//
// Reads:   bit 7 of every tile, and water's bits 0-5 only where a sweep has already written them.
// Writes:  bits 0-5 of water tiles; water's Ocean bit and land tiles are untouched.
// Pre:     none: whatever water's step bits held is ignored.
// Post:    with land on the grid, each water tile's step is its Manhattan distance to the nearest
//          land tile, saturated at 63 (distances of 62 and more read as 62); so water beside land
//          has step 1. Without land, every water tile has step 0 (distance 0).
// Cost:    O(N) time, two raster sweeps (down, then up), each row vectorised. Memory beyond the
//          grid: three rows (the row's steps, a spare for the spread along it, the outside).
// Correctness: tests/shoreline_test.cpp
//          `ShorelineTest.MatchesManhattanDistanceAndTheLiteralPassesOnRandomGrids` (against the
//          brute-force distance and the breadth-first literal pass),
//          `ShorelineTest.LongDistancesSaturateAtSixtyTwo`,
//          `ShorelineTest.MarksBothSidesOfTheShoreAndMeasuresThroughWater`.
void processDistToLand(TerrainGrid& terrain);

}  // namespace terrain
