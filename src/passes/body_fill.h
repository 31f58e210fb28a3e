// The cleaning passes' flood fill: one connected body (4-neighbourhood) of tiles, found and
// marked in the grid's own bytes, so that a scan needs no visited set beside the grid.
#pragma once

#include <cstdint>
#include <vector>

#include "core/row_bands.h"
#include "grid/terrain_grid.h"

namespace terrain::detail {

// Which tiles a fill takes, and how it marks them: a tile matches when (byte & mask) == want, and
// a taken tile has the bits of `flip` flipped, which must make it stop matching.
struct FillRule {
  std::uint8_t mask;
  std::uint8_t want;
  std::uint8_t flip;
};

// A stretch of one row.
struct RowRun {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t length = 0;
};

struct Body {
  std::int64_t tiles = 0;
  // The body's first tile in column order (least x, then least y): the order in which a
  // column-by-column scan would have found the bodies.
  Coord first;
  // Every tile, as runs, when the body has fewer tiles than the fill was asked to keep; else
  // empty. Only small bodies are ever written back, so large ones cost no record.
  std::vector<RowRun> runs;
  // The runs on the range's first and last rows where rows of the grid lie beyond them (a band's
  // edge rows, see band_parts.h); empty when the body is all there is of it.
  std::vector<RowRun> edgeRuns;
};

// A tile waiting to be looked at; 16 bits a side are enough for every map a packed grid can hold.
struct FillSeed {
  std::uint16_t x;
  std::uint16_t y;
};

// fillBody: takes the body (4-connected, within the rows `rows`) of tiles matching `rule` around
// `start` and describes it in `body`.
//
// Reads:   the masked bits (rule.mask) of the body's tiles and of the tiles beside its row runs in
//          the rows above and below, within `rows` only.
// Writes:  byte ^= rule.flip on every tile of the body, and on no other tile.
// Pre:     `start` matches and lies in `rows`, a range of the grid's rows; flipping makes a
//          matching byte stop matching; both sides are at most 65535 (seeds hold 16-bit
//          positions). `pending` may hold anything (it is cleared).
// Post:    no tile of the body matches any more; body.tiles is its number of tiles, body.first its
//          first tile in column order, body.runs all its tiles as row runs if body.tiles <
//          keepBelow, else empty; body.edgeRuns its runs on row rows.begin if rows.begin > 0 and on
//          row rows.end - 1 if rows.end < height (empty for rows covering the grid).
// Cost:    O(T + B) time for a body of T tiles and B tiles beside its runs above and below, eight
//          at a time where the tiles allow. Memory: `pending`, 4 bytes per queued run start, O(row
//          runs of the body), kept by the caller across fills; body.runs, < keepBelow entries;
//          body.edgeRuns, at most a run per two tiles of the two edge rows.
// Correctness: tests/body_fill_test.cpp `BodyFill.FillFindsTheSameBodiesAsTheLiteralScan`
//          (random grids and row ranges, both rules the passes use, against the breadth-first
//          literal fill of tests/support/reference_passes.h on the rows alone, which
//          `BodyFill.ReferenceAreaIsBreadthFirstAndMarksTheBorderingOtherKind` checks).
void fillBody(TerrainGrid& grid, Coord start, FillRule rule, std::int64_t keepBelow, RowRange rows,
              Body& body, std::vector<FillSeed>& pending);

// True when `a` comes before `b` in column order.
constexpr bool columnOrderBefore(Coord a, Coord b) {
  return a.X != b.X ? a.X < b.X : a.Y < b.Y;
}

// writeRuns: sets every byte of the body's recorded runs to `tile`.
//
// Reads:   nothing of the grid.
// Writes:  the whole bytes of the tiles in body.runs.
// Pre:     `body` was filled on this grid and kept its runs (body.tiles < keepBelow).
// Post:    every tile of the body is `tile`; nothing else changed.
// Cost:    O(T) time for the body's T tiles; no memory.
// Correctness: through the passes that use it, tests/small_islands_test.cpp and
//          tests/water_bodies_test.cpp (their random-grid tests against the literal passes).
void writeRuns(TerrainGrid& grid, const Body& body, std::uint8_t tile);

}  // namespace terrain::detail
