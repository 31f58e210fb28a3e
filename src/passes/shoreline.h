// Shorelines, and each water tile's distance to land.
#pragma once

#include "core/row_bands.h"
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
// Cost:    O(N) time, one sweep without branches (it vectorises), by bands of rows on the cores
//          (`split`). Memory beyond the grid: a row per band (the current row as it was, with a
//          land tile at each end), a land row for the outside, two rows per band boundary.
// Bands:   the result is the serial one. Each tile's new byte depends only on its own byte and
//          its four neighbours' bit 7, which the pass never changes. A band writes only its own
//          rows, and reads rows across its boundary only from copies taken before any band
//          starts, so bands share no byte and each reads exactly the bits the serial sweep reads.
// Correctness: tests/shoreline_test.cpp
//          `Shoreline.MatchesManhattanDistanceAndTheLiteralPassesOnRandomGrids` (against a
//          brute-force look at the neighbours and the literal passes of
//          tests/support/reference_passes.h),
//          `Shoreline.MarksBothSidesOfTheShoreAndMeasuresThroughWater` (text-grid fixtures),
//          `Shoreline.RewritesStaleStepsAndFlagsAndKeepsOcean`.
//          `Shoreline.BandsGiveTheSerialResult` (every band count from 1 to one row a band).
void processShore(TerrainGrid& terrain, const RowBands& bands);
inline void processShore(TerrainGrid& terrain, Split split = {}) {
  processShore(terrain, RowBands(split, terrain.height, terrain.width));
}

// processDistToLand: every water tile's distance to land, the least number of steps through water
// to a water tile that touches land, stored as its shore step (distance + 1). Logs "Setting Water
// tiles magnitude = Manhattan distance from nearest land".
//
// Reads:   bit 7 of every tile, and water's bits 0-5 only where this pass has already written
//          them.
// Writes:  bits 0-5 of water tiles; water's Ocean bit and land tiles are untouched.
// Pre:     none: whatever water's step bits held is ignored.
// Post:    with land on the grid, each water tile's step is its Manhattan distance to the nearest
//          land tile, saturated at 63 (distances of 62 and more read as 62); so water beside land
//          has step 1. Without land, every water tile has step 0 (distance 0).
// Cost:    O(N) time, two sweeps by bands of rows, each vectorised along the rows: down each
//          band's columns, then up them, spreading each row both ways as the upward sweep
//          finishes it; between the two, O(bands x width) to chain the bands' carries. Memory
//          beyond the grid: two rows per band kept between the sweeps, three more per band at
//          work, and the outside.
// Bands:   the result is the serial one (one band is the serial form). A column's distance at a
//          row is the least of the distance to the nearest land at or above it ("down") and at or
//          below ("up"). A band's downward sweep starts as if far from land above its first row,
//          so the down it stores is the band's own; the true down of its last row is the least of
//          that and the true down above the band plus the band's height, which step (2) chains
//          from the first band on (up likewise from the last band, from each band's first land
//          per column). The upward sweep takes, per tile, the least of its stored own down, the
//          true down above the band plus the rows between, and the tile below's distance plus
//          one, which is min(down, up) by induction from the carry below the band. Saturating at
//          63 commutes with "least" and "+ a count". In each sweep a band reads and writes only
//          its own rows and the carries of (2), written before the sweep starts.
// Correctness: tests/shoreline_test.cpp
//          `Shoreline.MatchesManhattanDistanceAndTheLiteralPassesOnRandomGrids` (against the
//          brute-force distance and the breadth-first literal pass),
//          `Shoreline.LongDistancesSaturateAtSixtyTwo`,
//          `Shoreline.MarksBothSidesOfTheShoreAndMeasuresThroughWater`,
//          `Shoreline.BandsGiveTheSerialResult` (row bands, every count from one to one row a
//          band, against the literal passes).
void processDistToLand(TerrainGrid& terrain, const RowBands& bands);
inline void processDistToLand(TerrainGrid& terrain, Split split = {}) {
  processDistToLand(terrain, RowBands(split, terrain.height, terrain.width));
}

}  // namespace terrain
