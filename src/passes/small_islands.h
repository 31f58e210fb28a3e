// Removing small islands: land bodies too small to keep become water.
#pragma once

#include "core/band_pool.h"
#include "grid/terrain_grid.h"
#include "passes/corner_joins.h"

namespace terrain {

// Land bodies of fewer tiles than this become water.
inline constexpr int minIslandSize = 30;

// removeSmallIslands: every land body (4-connected) of fewer than minIslandSize tiles becomes
// plain water; logs "Identified and removed N islands smaller than 30 tiles" and returns N. By
// bands of rows on the cores (`split`; one band on a small grid).
//
// Reads:   bit 7 (land or water) of every tile; bit 6 of land as the pass's own mark.
// Writes:  the bytes of removed bodies, set to tilebits::water (0x00); bit 6 of land, set as the
//          scan's visited mark and cleared again at the end. Kept land keeps its elevation.
// Pre:     bit 6 clear on every tile, as classification leaves it (on land it is the visited
//          mark; on water it is Ocean, which the closing sweep would clear).
// Post:    no land body of fewer than minIslandSize tiles; bit 6 clear on every tile; every tile
//          not removed unchanged. With `removeSmall` false: nothing changed, nothing logged.
// Cost:    O(N) time: each land tile filled once (the rows beside each run looked at once), the
//          parts of small bodies a second time. Memory beyond the grid, per band: the fill's seed
//          stack (4 bytes per queued run start, O(row runs of the band's largest body)), the runs
//          of one small body and the edge runs of one body (24 bytes each), 8 bytes per run of the
//          kind on each edge row bordering another band (at most 4 x width bytes), 16 bytes per
//          part; on the caller 8 bytes per part and 24 per joined body. The three steps by bands,
//          and why any split gives the serial result: docs/banding.md.
// Correctness: tests/small_islands_test.cpp `SmallIslands.MatchesTheLiteralPassOnRandomGrids`
//          (against tests/support/reference_passes.h, every split).
// Removed: when set, receives the runs of every removed body, each with a number of its own
//          (tests/small_islands_test.cpp `SmallIslands.RecordsTheRunsOfRemovedBodies`);
//          32 bytes per run of a removed body, gathered by band and appended at the end.
std::int64_t removeSmallIslands(TerrainGrid& terrain, bool removeSmall, Split split = {},
                                RemovedRuns* removed = nullptr);

}  // namespace terrain
