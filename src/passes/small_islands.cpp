// The visited mark is land's shoreline bit; the steps by bands and their proof: docs/banding.md.
#include "passes/small_islands.h"

#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "core/band_pool.h"
#include "core/logger.h"
#include "passes/band_parts.h"
#include "passes/body_fill.h"

namespace terrain {

using namespace detail;  // the body fill

namespace {

constexpr FillRule unvisitedLand{.mask = tilebits::land | tilebits::shoreline,
                                 .want = tilebits::land,
                                 .flip = tilebits::shoreline};
// The same tiles once marked: a part found again, to be removed.
constexpr FillRule visitedLand{.mask = tilebits::land | tilebits::shoreline,
                               .want = tilebits::land | tilebits::shoreline,
                               .flip = tilebits::shoreline};

// Index of the first unvisited land tile in row[from, width), or width. Eight tiles at a time: a
// byte is unvisited land when its bit 7 is set and its bit 6 clear.
std::int64_t nextUnvisitedLand(const std::uint8_t* row, std::int64_t from, std::int64_t width) {
  constexpr std::uint64_t highBits = 0x8080808080808080ULL;
  std::int64_t x = from;
  for (; x + 8 <= width; x += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, row + x, 8);
    if (const std::uint64_t hits = word & ~(word << 1) & highBits; hits != 0) {
      return x + std::countr_zero(hits) / 8;
    }
  }
  for (; x < width; ++x) {
    if ((row[x] & unvisitedLand.mask) == unvisitedLand.want) return x;
  }
  return width;
}

void clearMarks(std::uint8_t* first, std::uint8_t* last) {
  for (std::uint8_t* b = first; b != last; ++b)
    *b &= static_cast<std::uint8_t>(~tilebits::shoreline);
}

}  // namespace

std::int64_t removeSmallIslands(TerrainGrid& terrain, bool removeSmall, Split split,
                                RemovedRuns* record) {
  if (!removeSmall) return 0;
  const std::int64_t width = terrain.width;
  const std::int64_t height = terrain.height;
  const RowBands bands(split, height, width);
  const std::size_t n = bands.size();
  std::vector<BandParts> parts(n);
  std::vector<std::int64_t> removedWhole(n, 0);
  std::vector<RemovedRuns> removedRuns(record != nullptr ? n : 0);

  // (1) Each band's bodies: a whole one (no edge runs) is settled at once, a part waits.
  bands.forEach([&](std::int64_t b, RowRange rows) {
    // Kept on this thread until the band ends: the bands' results share cache lines.
    std::int64_t removedHere = 0;
    RemovedRuns runs;
    BandParts own = scanBand(terrain, rows, unvisitedLand, minIslandSize, nextUnvisitedLand,
                             [&](const Body& body, std::vector<FillSeed>&) {
                               if (body.tiles < minIslandSize) {
                                 writeRuns(terrain, body, tilebits::water);
                                 if (record != nullptr)
                                   recordRemoved(runs, body, wholeBodyNumber(b, removedHere));
                                 ++removedHere;
                               }
                             });
    parts[static_cast<std::size_t>(b)] = std::move(own);
    removedWhole[static_cast<std::size_t>(b)] = removedHere;
    if (record != nullptr) removedRuns[static_cast<std::size_t>(b)] = std::move(runs);
  });

  // (2) The parts joined into the bodies they make up.
  const JoinedBodies joined = joinParts(parts);
  std::int64_t smallIslands = 0;
  for (const std::int64_t removed : removedWhole) smallIslands += removed;
  for (const JoinedBodies::Joined& island : joined.bodies)
    smallIslands += island.tiles < minIslandSize;

  // (3) Each band: the parts of small islands become water, then the marks go.
  bands.forEach([&](std::int64_t b, RowRange rows) {
    const auto band = static_cast<std::size_t>(b);
    Body body;
    std::vector<FillSeed> pending;
    for (std::size_t p = 0; p < parts[band].parts.size(); ++p) {
      if (joined.of(band, p).tiles >= minIslandSize) continue;
      fillBody(terrain, parts[band].parts[p].start(), visitedLand, minIslandSize, rows, body,
               pending);
      writeRuns(terrain, body, tilebits::water);
      if (record != nullptr) recordRemoved(removedRuns[band], body, joined.indexOf(band, p));
    }
    // Every land tile was visited; water never carries the mark at this point.
    clearMarks(terrain.row(rows.begin), terrain.row(rows.end));
  });

  for (const RemovedRuns& runs : removedRuns) record->insert(record->end(), runs.begin(), runs.end());
  logf("Identified and removed {} islands smaller than {} tiles", smallIslands, minIslandSize);
  return smallIslands;
}

}  // namespace terrain
