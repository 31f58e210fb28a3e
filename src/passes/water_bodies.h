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
// Cost:    O(N) time: each water tile filled once, the ocean's included, and the non-ocean bodies
//          a second time; then the three sweeps of shoreline.h, on the same bands. Memory beyond
//          the grid, per band: the fill's seed stack, the runs of two small bodies and the edge
//          runs of one body (24 bytes each), 8 bytes per run of the kind on each edge row
//          bordering another band (at most 4 x width bytes), 16 bytes per part; on the caller 8
//          bytes per part and 24 per joined body; plus shoreline.h's rows. The three steps by
//          bands, and why any split gives the serial result: docs/banding.md.
// Correctness: tests/water_bodies_test.cpp `WaterBodies.MatchesTheLiteralPassesOnRandomGrids`
//          (against tests/support/reference_passes.h, every split).
// Removed: when set, receives the runs of every filled lake, each with a number of its own
//          (tests/water_bodies_test.cpp `WaterBodies.RecordsTheRunsOfFilledLakes`);
//          32 bytes per run of a filled lake, gathered by band and appended at the end.
std::int64_t processWater(TerrainGrid& terrain, bool removeSmall, Split split = {},
                          RemovedRuns* removed = nullptr);

}  // namespace terrain
