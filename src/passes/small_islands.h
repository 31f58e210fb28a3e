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
// Cost:    O(N) time, in three steps. (1) Each band scans its rows and fills each land body within
//          the band (each land tile taken once, the rows beside each run looked at once); a body
//          that does not reach an edge row bordering another band is whole, and removed at once if
//          small; one that does is a part, its runs on the edge rows kept. (2) On the caller, the
//          parts are joined across the edges (band_parts.h, O(edge runs + parts)). (3) Each
//          band fills again the parts of small joined bodies (< minIslandSize tiles each) to
//          remove them, and clears the marks of its rows. Memory beyond the grid, per band: the
//          fill's seed stack (4 bytes per queued run start, O(row runs of the band's largest
//          body)), the runs of one small body and the edge runs of one body (24 bytes each), 8
//          bytes per run of the kind on each edge row bordering another band (at most 4 x width
//          bytes), 16 bytes per part; on the caller 8 bytes per part and 24 per joined body.
// Bands:   the result is the serial one (one band is the serial form: no edge borders another
//          band, so no part, and the three steps are the scan and the clearing sweep). A body
//          lying within one band's rows but not touching a bordering edge row is found whole by
//          the band's fill, exactly as by the serial scan, and removed by the same rule; any other
//          body is the union of its parts, which joinParts joins exactly (its proof), with the
//          body's size, so a body is removed exactly when the serial pass removes it, counted
//          once. Removing a body changes no other (bodies are disjoint and border only water). In
//          (1) and (3) a band reads and writes only its own rows (its fills are confined to them);
//          in (3) a part is found again by the mark, since every land tile of the band was marked
//          in (1) and marks are cleared only after. The final bytes are those of the serial pass:
//          removed bodies 0x00, all else as it was with bit 6 clear.
// Correctness: tests/small_islands_test.cpp `SmallIslands.MatchesTheLiteralPassOnRandomGrids`
//          (byte for byte and log line, against the literal pass of
//          tests/support/reference_passes.h, under every split of band_splits.h),
//          `SmallIslands.BandsJoinBodiesAcrossTheirEdges` (snakes, spirals and a U joined low down
//          across many edges, small islands cut by an edge, under every split),
//          `SmallIslands.RemovesBodiesBelowThirtyTiles` (text-grid bodies at the threshold).
// Removed: when set, receives the runs of every removed body, each with a number of its own
//          (tests/small_islands_test.cpp `SmallIslands.RecordsTheRunsOfRemovedBodies`);
//          32 bytes per run of a removed body, gathered by band and appended at the end.
std::int64_t removeSmallIslands(TerrainGrid& terrain, bool removeSmall, Split split = {},
                                RemovedRuns* removed = nullptr);

}  // namespace terrain
