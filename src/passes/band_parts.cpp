#include "passes/band_parts.h"

#include <algorithm>

namespace terrain::detail {

void BandParts::start(FillRows rows, std::int64_t width, std::int64_t height) {
  parts.clear();
  const auto edge = [width](std::vector<std::uint32_t>& labels, bool bordered) {
    if (bordered) {
      labels.assign(static_cast<std::size_t>(width), noPart);
    } else {
      labels.clear();
    }
  };
  edge(firstRow, rows.begin > 0);
  edge(lastRow, rows.end < height);
}

void BandParts::add(const Body& body, FillRows rows) {
  const auto label = static_cast<std::uint32_t>(parts.size());
  parts.push_back({.tiles = body.tiles,
                   .first = {static_cast<std::uint16_t>(body.first.X),
                             static_cast<std::uint16_t>(body.first.Y)}});
  for (const RowRun& run : body.edgeRuns) {
    // A band of one row has the run in both label rows.
    if (run.y == rows.begin && !firstRow.empty())
      std::fill_n(firstRow.begin() + run.x, run.length, label);
    if (run.y == rows.end - 1 && !lastRow.empty())
      std::fill_n(lastRow.begin() + run.x, run.length, label);
  }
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
  for (std::size_t b = 1; b < bands.size(); ++b) {
    const std::vector<std::uint32_t>& above = bands[b - 1].lastRow;
    const std::vector<std::uint32_t>& below = bands[b].firstRow;
    const std::size_t aboveBase = joined.firstPartOfBand[b - 1];
    const std::size_t belowBase = joined.firstPartOfBand[b];
    std::uint32_t lastA = noPart, lastB = noPart;
    for (std::size_t x = 0; x < above.size(); ++x) {
      const std::uint32_t a = above[x], c = below[x];
      if (a == noPart || c == noPart || (a == lastA && c == lastB)) continue;
      lastA = a;
      lastB = c;
      const std::uint32_t ra = root(parent, static_cast<std::uint32_t>(aboveBase + a));
      const std::uint32_t rc = root(parent, static_cast<std::uint32_t>(belowBase + c));
      if (ra != rc) parent[std::max(ra, rc)] = std::min(ra, rc);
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
        if (columnOrderBefore(part.start(), body.first)) body.first = part.start();
      }
      ++i;
    }
  }
  return joined;
}

}  // namespace terrain::detail
