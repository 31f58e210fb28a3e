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
//          (`split`, or the bands given). Memory beyond the grid: a row per band (the current row
//          as it was, with a land tile at each end), a land row for the outside, two rows per band
//          boundary. Why any banding gives the serial result: docs/banding.md.
// Correctness: tests/shoreline_test.cpp
//          `Shoreline.MatchesManhattanDistanceAndTheLiteralPassesOnRandomGrids` (every split).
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
// Cost:    O(N) time, two sweeps by bands of rows (`split`, or the bands given), each vectorised
//          along the rows: down each band's columns, then up them, spreading each row both ways as
//          the upward sweep finishes it; between the two, O(bands x width) to chain the bands'
//          carries. Memory beyond the grid: two rows per band kept between the sweeps, three more
//          per band at work, and the outside. The algorithm, and why any banding gives the serial
//          result: docs/banding.md.
// Correctness: tests/shoreline_test.cpp
//          `Shoreline.MatchesManhattanDistanceAndTheLiteralPassesOnRandomGrids` (every split).
void processDistToLand(TerrainGrid& terrain, const RowBands& bands);
inline void processDistToLand(TerrainGrid& terrain, Split split = {}) {
  processDistToLand(terrain, RowBands(split, terrain.height, terrain.width));
}

}  // namespace terrain
