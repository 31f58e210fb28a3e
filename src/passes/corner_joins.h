// Corner joins that cost a map maker something: a removed island or filled lake that touches
// other land or water only at a corner, where the eye sees one coast or one river and the
// edge-joined reading of the cleaning passes sees separate bodies.
#pragma once

#include <cstdint>
#include <vector>

#include "grid/terrain_grid.h"
#include "passes/body_fill.h"
#include "terrain_gen.h"

namespace terrain {

// The tiles of the bodies a cleaning pass removed, as row runs, each with its body's number.
struct RemovedRun {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t length = 0;
  std::uint64_t body = 0;
};
using RemovedRuns = std::vector<RemovedRun>;

namespace detail {
// Adds the runs of `body` (kept by its fill) to `removed` under `number`.
inline void recordRemoved(RemovedRuns& removed, const Body& body, std::uint64_t number) {
  for (const RowRun& run : body.runs)
    removed.push_back({.x = run.x, .y = run.y, .length = run.length, .body = number});
}
// The number of the nth body that band `band` removed whole: apart from every joined body's index.
constexpr std::uint64_t wholeBodyNumber(std::int64_t band, std::int64_t nth) {
  return (static_cast<std::uint64_t>(band) + 1) << 32 | static_cast<std::uint64_t>(nth);
}
}  // namespace detail

// A removed body this narrow (its extent under this many tiles across, one way or the other) is
// what a line drawn 1 pixel wide leaves between its corners.
inline constexpr std::int64_t narrowBodySide = 3;
// Narrow removed bodies joined at corners count once this many of them form one chain: a line
// drawn 1 pixel wide on a diagonal. Coastlines rasterised from survey data, as the shipped maps
// are, have chains of up to 15 (bench/README.md, the map checks).
inline constexpr std::int64_t minCornerChain = 20;

// findCornerJoins: counts the removed bodies that, read with corners joining, make one line of
// their former kind with others: narrow bodies, each touching the next only at a corner, in
// chains of minCornerChain or more; marks both tiles of each of their corner joins.
//
// Reads:   bit 7 of the tiles diagonal to the ends of each removed run, in the grid as the pass
//          left it: a tile was of the removed bodies' kind (land when `landBodies`) when it still
//          is, or when it lies in a removed run.
// Writes:  `removed`, sorted by y, then x, its bodies renumbered 0, 1, ...; when `mask` is set,
//          mask[y * width + x] = 1 on
//          both tiles of every corner join of a counted body (the other tile may be kept land or
//          water, or another removed body).
// Pre:     `removed` holds every run of every body the pass removed, and no other tile; their
//          kind is flipped in `grid` and nothing else has changed kind since.
// Post:    count = the bodies counted; x, y = the first tile of theirs with a corner join, in
//          reading order. Nothing counted: {0, 0, 0}.
// Cost:    O(R log R) for R removed runs; nothing on a map that removes nothing.
// Why only the ends: a tile above or below a run, of the run's kind, is joined to it by an edge,
//          so it is the same body; the tiles beside the run are the other kind (runs are whole).
// Correctness: tests/corner_joins_test.cpp.
CheckFinding findCornerJoins(const TerrainGrid& grid, RemovedRuns& removed, bool landBodies,
                             std::uint8_t* mask = nullptr);

}  // namespace terrain
