// The water pass: small lakes become land, the largest body is the ocean, then shorelines and
// distances (passes/shoreline.h).
#pragma once

#include "core/band_pool.h"
#include "grid/terrain_grid.h"
#include "passes/corner_joins.h"

namespace terrain {

// Water bodies other than the ocean with fewer tiles than this become land.
inline constexpr int minLakeSize = 200;

// processWater: the largest water body becomes the ocean, other bodies of fewer than minLakeSize
// tiles become land (with `removeSmall`), then shorelines and distances are set. By bands of rows
// on the cores (`split`; one band on a small grid), as are the shoreline and distance passes.
//
// Reads:   every tile byte (unvisited water is 0x00).
// Writes:  bit 6 (Ocean) of the ocean's tiles; the bytes of removed lakes, set to tilebits::land
//          (land at elevation 0, no flag); water's bits 0-5 as a visited mark during the scan (the
//          fill flips every water tile to Ocean | 1 and the bodies found not to be the ocean to 1).
//          Then processShore and processDistToLand (shoreline.h) set land's bit 6 and water's
//          bits 0-5.
// Pre:     as left by classification and removeSmallIslands: no flag set, every water byte 0x00.
// Post:    exactly one water body carries Ocean: the largest, and among equals the one whose first
//          tile in column order (least x, then least y) comes first; with `removeSmall`, no other
//          body of fewer than minLakeSize tiles is left; then the postconditions of processShore
//          and processDistToLand. A grid without water is left as it was (no shore to set).
//          Logs "Processing water bodies", then "Identified ocean with N water tiles" and, with
//          `removeSmall`, the lake count; or "No water bodies found in the map". Returns the
//          number of lakes removed (0 without `removeSmall`).
// Cost:    O(N) time, in three steps, then the three sweeps of shoreline.h. (1) Each band scans its
//          rows and fills each water body within the band (each water tile taken once). A body
//          that does not reach an edge row bordering another band is whole: only the band's
//          largest whole body so far is kept, every other is settled at once, a small one through
//          its runs, a large one by a second fill taking its Ocean bit off. A body that reaches
//          such an edge is a part, its runs on the edge rows kept. (2) On the caller, the parts are
//          joined (band_parts.h, O(edge runs + parts)) and the ocean chosen among the bands'
//          largest whole bodies and the joined bodies. (3) Each band settles, by a second fill, its
//          largest whole body unless it is the ocean and its parts of bodies other than the ocean.
//          So the ocean, most of a map's water, is filled once. Memory beyond the grid, per band:
//          the fill's seed stack, the runs of two small bodies and the edge runs of one body (24
//          bytes each), 8 bytes per run of the kind on each edge row bordering another band (at
//          most 4 x width bytes), 16 bytes per part; on the caller 8 bytes per part and 24 per
//          joined body; plus shoreline.h's rows.
// Bands:   the result is the serial one (one band is the serial form: no part, and step (3) finds
//          its one largest body to be the ocean). Every body is either whole in one band, found
//          exactly as by the serial scan, or the union of its parts, which joinParts joins exactly
//          with the body's size and first tile in column order (its proof). The serial scan's
//          ocean is the first body in the order "more tiles, then first tile in column order",
//          a strict order, as bodies have distinct first tiles; a band's largest whole body is the
//          first of its whole bodies, so the first of those and of the joined bodies is the first
//          of all, the serial ocean, and every body the pass settles, at once or in (3), is one
//          the order puts behind another, so not the ocean. Each body is settled by the serial
//          pass's rule on its true size: small ones to land (with removal) or to 1, large ones to
//          1, counted once (a joined body on the caller, not per part). Settling a body changes no
//          other (bodies are disjoint and border only land). In (1) and (3) a band reads and writes
//          only its own rows (its fills are confined to them); in (3) a part is found again by its
//          bytes, Ocean | 1, which after (1) exactly the unsettled water has. So the bytes before
//          the shoreline passes are the serial pass's: the ocean Ocean | 1, other kept water 1,
//          removed lakes land.
// Correctness: tests/water_bodies_test.cpp `WaterBodies.MatchesTheLiteralPassesOnRandomGrids`
//          (after removeSmallIslands, byte for byte and log lines, against the literal passes of
//          tests/support/reference_passes.h: a list of every body and an exchange sort; under
//          every split of band_splits.h), `WaterBodies.BandsJoinBodiesAcrossTheirEdges` (snakes,
//          a U joined low down, ties for the ocean between bodies in different bands, small
//          lakes cut by an edge, under every split),
//          `WaterBodies.OceanTieAmongManyBodiesMatchesTheExchangeSort` (ties for the ocean, under
//          every split), `WaterBodies.MarksTheOceanAndFillsSmallLakes` (text-grid fixtures).
// Removed: when set, receives the runs of every filled lake, each with a number of its own
//          (tests/water_bodies_test.cpp `WaterBodies.RecordsTheRunsOfFilledLakes`);
//          32 bytes per run of a filled lake, gathered by band and appended at the end.
std::int64_t processWater(TerrainGrid& terrain, bool removeSmall, Split split = {},
                          RemovedRuns* removed = nullptr);

}  // namespace terrain
