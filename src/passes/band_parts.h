// The fills by bands of rows: a body that reaches a band's edge is known there only as a part, and
// the parts are joined across the edges into the bodies a fill over the whole grid would find.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "passes/body_fill.h"

namespace terrain::detail {

// A body of one band's fill that reaches one of its edge rows (body.edgeRuns not empty).
struct BodyPart {
  std::int64_t tiles = 0;
  FillSeed first;  // first tile in column order, where a fill of the part alone starts
  Coord start() const { return {first.x, first.y}; }
};

// No part: a tile of the other kind, or of a body that did not reach the edge.
inline constexpr std::uint32_t noPart = UINT32_MAX;

// One band's parts, and for each tile of its edge rows the part it belongs to (noPart for tiles of
// no part). Only an edge bordering another band has a row of labels.
struct BandParts {
  std::vector<BodyPart> parts;
  std::vector<std::uint32_t> firstRow;  // row rows.begin; empty when the band starts the grid
  std::vector<std::uint32_t> lastRow;   // row rows.end - 1; empty when the band ends the grid

  // Makes the label rows the band's edges need, every tile noPart; forgets earlier parts.
  void start(FillRows rows, std::int64_t width, std::int64_t height);
  // Records `body`, just filled within `rows` with edge runs, as the band's next part.
  void add(const Body& body, FillRows rows);
};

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
// Reads:   the bands' parts and label rows; not the grid.
// Writes:  nothing but its result.
// Pre:     band b + 1 starts on the row after band b's last; each band's parts and labels are those
//          of BandParts::add after filling every tile of the band's kind within the band.
// Post:    two parts are in one joined body exactly when they are in one body of the grid; a
//          joined body's tiles is the sum of its parts', its first tile the least of theirs in
//          column order.
// Cost:    about O(E + P) time for E tiles of edge rows bordering another band (2 x width per
//          edge between bands) and P parts: a union of the two parts on either side of each edge
//          column where both are labelled (skipped when the same pair as the column before), with
//          path halving. Memory: 4 bytes per part (the union's parents) besides the result (4 bytes
//          a part, 24 a joined body).
// Correctness: two tiles are in one body of the grid when a 4-connected path of the kind joins
//          them. Cut the path where it crosses between bands: each piece lies within one band and
//          reaches the edge row where the path leaves or enters it, so lies within one part; each
//          crossing is a vertical step between the last row of a band and the first of the next at
//          one column, whose two tiles are both of the kind and so both labelled; the union joins
//          the two parts. Conversely every union is of parts touching across an edge, hence of one
//          body. Sizes and first tiles follow from the parts being disjoint and covering the body.
//          Tested through the passes: tests/small_islands_test.cpp
//          `SmallIslands.BandsJoinBodiesAcrossTheirEdges` and tests/water_bodies_test.cpp
//          `WaterBodies.BandsJoinBodiesAcrossTheirEdges` (shapes crossing many edges), and their
//          random-grid tests under every split.
JoinedBodies joinParts(std::span<const BandParts> bands);

}  // namespace terrain::detail
