// The cleaning passes' flood fill: one connected body (4-neighbourhood) of tiles, found and
// marked in the grid's own bytes, so that a scan needs no visited set beside the grid.
#pragma once

#include <cstdint>
#include <vector>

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
};

// A tile waiting to be looked at; 16 bits a side are enough for every map a packed grid can hold.
struct FillSeed {
  std::uint16_t x;
  std::uint16_t y;
};

// Takes the body of matching tiles around `start` (which must match) and describes it in `body`.
// A scanline fill: each row run is found and marked in memory order, then the runs beside it in
// the rows above and below are queued once each; both scans look at eight tiles at a time. Cost:
// linear in the body's tiles plus the tiles beside it; `pending` is scratch that the caller keeps
// across fills.
void fillBody(TerrainGrid& grid, Coord start, FillRule rule, std::int64_t keepBelow, Body& body,
              std::vector<FillSeed>& pending);

// True when `a` comes before `b` in column order.
constexpr bool columnOrderBefore(Coord a, Coord b) {
  return a.X != b.X ? a.X < b.X : a.Y < b.Y;
}

// Sets every byte of the body's recorded runs to `tile`.
void writeRuns(TerrainGrid& grid, const Body& body, std::uint8_t tile);

}  // namespace terrain::detail
