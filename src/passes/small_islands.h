// Removing small islands: land bodies too small to keep become water.
#pragma once

#include "grid/terrain_grid.h"

namespace terrain {

// Land bodies of fewer tiles than this become water.
inline constexpr int minIslandSize = 30;

// removeSmallIslands: every land body (4-connected) of fewer than minIslandSize tiles becomes
// plain water; logs "Identified and removed N islands smaller than 30 tiles" and returns N.
//
// Reads:   bit 7 (land or water) of every tile.
// Writes:  the bytes of removed bodies, set to tilebits::water (0x00); bit 6 of land, set as the
//          scan's visited mark and cleared again at the end. Kept land keeps its elevation.
// Pre:     bit 6 clear on every tile, as classification leaves it (on land it is the visited
//          mark; on water it is Ocean, which the closing sweep would clear).
// Post:    no land body of fewer than minIslandSize tiles; bit 6 clear on every tile; every tile
//          not removed unchanged. With `removeSmall` false: nothing changed, nothing logged.
// Cost:    O(N) time: one row-by-row scan, one fill per land body (each land tile taken once, the
//          rows beside each run looked at once), one sweep clearing the marks (by bands of bytes on
//          the cores: each byte is changed by itself alone). Memory beyond the
//          grid: the fill's seed stack (4 bytes per queued run start, O(row runs of the largest
//          body)) and the runs of one small body (< minIslandSize).
// Correctness: tests/small_islands_test.cpp `SmallIslands.MatchesTheLiteralPassOnRandomGrids`
//          (byte for byte and log line, against the literal pass of
//          tests/support/reference_passes.h), `SmallIslands.RemovesBodiesBelowThirtyTiles`
//          (text-grid bodies at the threshold).
std::int64_t removeSmallIslands(TerrainGrid& terrain, bool removeSmall);

}  // namespace terrain
