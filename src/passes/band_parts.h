// The fills by bands of rows: a body that reaches a band's edge is known there only as a part, and
// the parts are joined across the edges into the bodies a fill over the whole grid would find.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/row_bands.h"
#include "passes/body_fill.h"

namespace terrain::detail {

// A body of one band's fill that reaches one of its edge rows bordering another band
// (body.edgeRuns not empty).
struct BodyPart {
  std::int64_t tiles = 0;
  FillSeed first;  // first tile in column order, where a fill of the part alone starts
  Coord start() const { return {first.x, first.y}; }
};

// A run of an edge row and the part it belongs to; 16 bits suffice for a side of a packed grid.
struct EdgeRun {
  std::uint16_t x = 0;
  std::uint16_t end = 0;  // one past its last tile
  std::uint32_t part = 0;
};

// One band's parts, and the runs of its edge rows that border another band, each with its part,
// in order along the row. Runs, not a label per tile: a map's edge rows hold few.
struct BandParts {
  std::vector<BodyPart> parts;
  std::vector<EdgeRun> firstRow;  // row rows.begin; none when the band starts the grid
  std::vector<EdgeRun> lastRow;   // row rows.end - 1; none when the band ends the grid

  // Records `body`, just filled within `rows` of a grid `height` rows tall, with edge runs, as
  // the band's next part.
  void add(const Body& body, RowRange rows, std::int64_t height);
  // Puts the edge runs in order along their rows, once every part is added.
  void finish();
};

// scanBand: one band's scan for the fills by bands. Fills every body of `rule` from each tile that
// `next` finds (next(row, from, width): the first matching tile of row[from, width), or width),
// row by row within `rows`; a body that reaches an edge row bordering another band becomes one of
// the band's parts, any other is handed whole to whole(body, pending), which may use the fill's
// seed stack and keep or swap the body.
//
// Reads and writes: as fillBody, on the band's rows only; and whatever `whole` does.
// Post:    every tile of the kind within `rows` is taken; the result holds the band's parts,
//          finished.
// Cost:    the fills' (body_fill.h), and BandParts::add for each part.
template <typename Next, typename Whole>
BandParts scanBand(TerrainGrid& grid, RowRange rows, FillRule rule, std::int64_t keepBelow,
                   Next next, Whole whole) {
  BandParts own;
  Body body;
  std::vector<FillSeed> pending;
  const std::int64_t width = grid.width;
  for (std::int64_t y = rows.begin; y < rows.end; ++y) {
    const std::uint8_t* row = grid.row(y);
    for (std::int64_t x = next(row, 0, width); x < width; x = next(row, x + 1, width)) {
      fillBody(grid, {x, y}, rule, keepBelow, rows, body, pending);
      if (!body.edgeRuns.empty()) {
        own.add(body, rows, grid.height);
      } else {
        whole(body, pending);
      }
    }
  }
  own.finish();
  return own;
}

// The bodies that the parts of all bands make up, numbered in no particular order.
struct JoinedBodies {
  struct Joined {
    std::int64_t tiles = 0;
    Coord first;  // the least of its parts' first tiles in column order
  };
  std::vector<Joined> bodies;
  // Index in `bodies` of each band's parts, band after band.
  std::vector<std::uint32_t> bodyOfPart;
  std::vector<std::size_t> firstPartOfBand;

  const Joined& of(std::size_t band, std::size_t part) const {
    return bodies[bodyOfPart[firstPartOfBand[band] + part]];
  }
  std::uint32_t indexOf(std::size_t band, std::size_t part) const {
    return bodyOfPart[firstPartOfBand[band] + part];
  }
};

// joinParts: joins the parts of bands that are consecutive ranges of rows, in order from the top.
//
// Reads:   the bands' parts and edge runs; not the grid.
// Writes:  nothing but its result.
// Pre:     band b + 1 starts on the row after band b's last; each band's parts and edge runs are
//          those of BandParts::add and finish after filling every tile of the band's kind within
//          the band.
// Post:    two parts are in one joined body exactly when they are in one body of the grid; a
//          joined body's tiles is the sum of its parts', its first tile the least of theirs in
//          column order.
// Cost:    about O(R + P) time for R edge runs and P parts (a walk along each edge, a union with
//          path halving). Memory: 4 bytes per part (the union's parents) besides the result (4
//          bytes a part, 24 a joined body). The proof of the postcondition: docs/banding.md.
// Correctness: tests/band_parts_test.cpp, and through the passes'
//          `*.BandsJoinBodiesAcrossTheirEdges` tests under every split.
JoinedBodies joinParts(std::span<const BandParts> bands);

}  // namespace terrain::detail
