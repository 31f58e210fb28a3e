/*
 * Gathers the bodies that reach a border between bands and merges them with a union-find over part
 * indices. Each band's scan calls add for such a body and finish once at its end. joinParts then
 * walks the sorted runs on both sides of each border, and a last loop over the parts numbers the
 * merged bodies and sums their tiles. Part numbers are local to a band until joinParts adds that
 * band's base, so add needs nothing from other bands.
 */
#include "passes/band_parts.h"

#include <algorithm>

namespace terrain::detail {

void BandParts::add(const Body& body, RowRange rows, std::int64_t height) {
  const auto part = static_cast<std::uint32_t>(parts.size());
  parts.push_back({.tiles = body.tiles,
                   .first = {static_cast<std::uint16_t>(body.first.X),
                             static_cast<std::uint16_t>(body.first.Y)}});
  for (const RowRun& run : body.edgeRuns) {
    const EdgeRun edge{.x = static_cast<std::uint16_t>(run.x),
                       .end = static_cast<std::uint16_t>(run.x + run.length),
                       .part = part};
    // A band of one row may have a run on both edges.
    if (run.y == rows.begin && rows.begin > 0) firstRow.push_back(edge);
    if (run.y == rows.end - 1 && rows.end < height) lastRow.push_back(edge);
  }
}

void BandParts::finish() {
  const auto byX = [](const EdgeRun& a, const EdgeRun& b) { return a.x < b.x; };
  // The fill meets runs in stack order, not along the row. Runs of one row are disjoint, so
  // sorting by x puts their ends in order too, which the walk in joinParts relies on.
  std::sort(firstRow.begin(), firstRow.end(), byX);
  std::sort(lastRow.begin(), lastRow.end(), byX);
}

namespace {

std::uint32_t root(std::vector<std::uint32_t>& parent, std::uint32_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

}  // namespace

JoinedBodies joinParts(std::span<const BandParts> bands) {
  JoinedBodies joined;
  joined.firstPartOfBand.reserve(bands.size());
  std::size_t count = 0;
  for (const BandParts& band : bands) {
    joined.firstPartOfBand.push_back(count);
    count += band.parts.size();
  }

  std::vector<std::uint32_t> parent(count);
  for (std::size_t i = 0; i < count; ++i) parent[i] = static_cast<std::uint32_t>(i);
  const auto join = [&](std::size_t i, std::size_t j) {
    const std::uint32_t ri = root(parent, static_cast<std::uint32_t>(i));
    const std::uint32_t rj = root(parent, static_cast<std::uint32_t>(j));
    // The smaller root stays root, so the numbering loop below reaches it before any other part of
    // its set.
    if (ri != rj) parent[std::max(ri, rj)] = std::min(ri, rj);
  };
  for (std::size_t b = 1; b < bands.size(); ++b) {
    // Both rows' runs in order along the row; each two that overlap touch in a column.
    const std::vector<EdgeRun>& above = bands[b - 1].lastRow;
    const std::vector<EdgeRun>& below = bands[b].firstRow;
    const std::size_t aboveBase = joined.firstPartOfBand[b - 1];
    const std::size_t belowBase = joined.firstPartOfBand[b];
    for (std::size_t i = 0, j = 0; i < above.size() && j < below.size();) {
      const EdgeRun& a = above[i];
      const EdgeRun& c = below[j];
      // Ends are exclusive: [2,5) and [5,8) meet only at a corner and stay apart.
      if (a.x < c.end && c.x < a.end) join(aboveBase + a.part, belowBase + c.part);
      // The run ending first can touch nothing further. With [0,3) and [5,9) above [2,6), the
      // lower run stays and joins both.
      if (a.end <= c.end) {
        ++i;
      } else {
        ++j;
      }
    }
  }

  // A body's number is given when its first part (the root, the least index) is met.
  joined.bodyOfPart.resize(count);
  std::size_t i = 0;
  for (const BandParts& band : bands) {
    for (const BodyPart& part : band.parts) {
      const std::uint32_t r = root(parent, static_cast<std::uint32_t>(i));
      if (r == i) {
        joined.bodyOfPart[i] = static_cast<std::uint32_t>(joined.bodies.size());
        joined.bodies.push_back({.tiles = part.tiles, .first = part.start()});
      } else {
        JoinedBodies::Joined& body = joined.bodies[joined.bodyOfPart[r]];
        joined.bodyOfPart[i] = joined.bodyOfPart[r];
        body.tiles += part.tiles;
        // A later part lies no higher but may reach further left, so the root's first tile need
        // not be the body's.
        if (columnOrderBefore(part.start(), body.first)) body.first = part.start();
      }
      ++i;
    }
  }
  return joined;
}

}  // namespace terrain::detail
