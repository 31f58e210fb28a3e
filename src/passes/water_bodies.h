// The water pass: small lakes become land, the largest body is the ocean, then shorelines and
// distances (passes/shoreline.h).
#pragma once

#include "grid/terrain_grid.h"

namespace terrain {

// Water bodies other than the ocean with fewer tiles than this become land.
inline constexpr int minLakeSize = 200;

// processWater: the largest water body becomes the ocean, other bodies of fewer than minLakeSize
// tiles become land (with `removeSmall`), then shorelines and distances are set.
//
// Reads:   every tile byte (unvisited water is 0x00).
// Writes:  bit 6 (Ocean) of the ocean's tiles; the bytes of removed lakes, set to tilebits::land
//          (land at elevation 0, no flag); water's bits 0-5 as a visited mark during the scan.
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
// Cost:    O(N) time: one row-by-row scan, one fill per water body (each water tile taken once),
//          a second fill over each body of minLakeSize tiles or more that is not the ocean, then
//          the three sweeps of shoreline.h. Memory beyond the grid: the fill's seed stack and the
//          runs of two small bodies (the ocean so far, the body at hand), plus shoreline.h's rows.
// Correctness: tests/water_bodies_test.cpp `WaterBodies.MatchesTheLiteralPassesOnRandomGrids`
//          (after removeSmallIslands, byte for byte and log lines, against the literal passes of
//          tests/support/reference_passes.h: a list of every body and an exchange sort),
//          `WaterBodies.OceanTieAmongManyBodiesMatchesTheExchangeSort` (ties for the ocean),
//          `WaterBodies.MarksTheOceanAndFillsSmallLakes` (text-grid fixtures).
std::int64_t processWater(TerrainGrid& terrain, bool removeSmall);

}  // namespace terrain
