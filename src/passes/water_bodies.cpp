// One scan a band, the ocean filled once; the steps by bands and their proof: docs/banding.md.
#include "passes/water_bodies.h"

#include <cstring>
#include <utility>
#include <vector>

#include "core/band_pool.h"
#include "core/logger.h"
#include "passes/band_parts.h"
#include "passes/body_fill.h"
#include "passes/shoreline.h"

namespace terrain {

using namespace detail;  // the body fill

namespace {

constexpr std::uint8_t maybeOcean = tilebits::ocean | 1;
constexpr std::uint8_t notOcean = 1;
constexpr FillRule unvisitedWater{.mask = 0xFF, .want = tilebits::water, .flip = maybeOcean};
constexpr FillRule notOceanAfterAll{.mask = 0xFF, .want = maybeOcean, .flip = tilebits::ocean};

// True when a body of `tiles` tiles first in column order at `first` would be the ocean before one
// of `otherTiles` at `otherFirst`: the larger, and among equals the first found by columns.
bool comesFirst(std::int64_t tiles, Coord first, std::int64_t otherTiles, Coord otherFirst) {
  return tiles > otherTiles || (tiles == otherTiles && columnOrderBefore(first, otherFirst));
}

// Index of the first unvisited water tile in row[from, width), or width.
std::int64_t nextUnvisitedWater(const std::uint8_t* row, std::int64_t from, std::int64_t width) {
  const void* hit =
      std::memchr(row + from, tilebits::water, static_cast<std::size_t>(width - from));
  return hit == nullptr ? width : static_cast<const std::uint8_t*>(hit) - row;
}

}  // namespace

std::int64_t processWater(TerrainGrid& terrain, bool removeSmall, Split split,
                          RemovedRuns* removed) {
  logMessage("Processing water bodies");
  const std::int64_t width = terrain.width;
  const std::int64_t height = terrain.height;
  const RowBands bands(split, height, width);
  const std::size_t n = bands.size();

  // A body that cannot be the ocean: small ones become land (with removal), every other keeps no
  // Ocean bit. Returns 1 for a lake removed, whose runs go to `runs` (when recording) as body
  // `number`.
  const auto settleAsLake = [&](const Body& lake, RowRange rows, Body& refill,
                                std::vector<FillSeed>& pending, RemovedRuns& runs,
                                std::uint64_t number) -> std::int64_t {
    if (lake.tiles >= minLakeSize) {
      fillBody(terrain, lake.first, notOceanAfterAll, 0, rows, refill, pending);
      return 0;
    }
    writeRuns(terrain, lake, removeSmall ? tilebits::land : notOcean);  // land at elevation 0
    if (removeSmall && removed != nullptr) recordRemoved(runs, lake, number);
    return removeSmall ? 1 : 0;
  };
  std::vector<RemovedRuns> removedRuns(n);

  // (1) Each band's bodies. Of its whole ones (no edge runs) only the largest so far is kept, as
  // in the serial scan; a part waits for the join.
  std::vector<BandParts> parts(n);
  std::vector<Body> bandOcean(n);
  std::vector<std::int64_t> lakesWhole(n, 0);
  bands.forEach([&](std::int64_t b, RowRange rows) {
    const auto band = static_cast<std::size_t>(b);
    // Kept on this thread until the band ends: the bands' results share cache lines.
    Body ocean;
    std::int64_t lakes = 0;
    Body refill;
    RemovedRuns runs;
    BandParts own = scanBand(terrain, rows, unvisitedWater, minLakeSize, nextUnvisitedWater,
                             [&](Body& body, std::vector<FillSeed>& pending) {
                               if (comesFirst(body.tiles, body.first, ocean.tiles, ocean.first)) {
                                 std::swap(ocean, body);  // `body` now holds the one displaced
                                 if (body.tiles == 0) return;
                               }
                               lakes += settleAsLake(body, rows, refill, pending, runs,
                                                     wholeBodyNumber(b, lakes));
                             });
    removedRuns[band] = std::move(runs);
    parts[band] = std::move(own);
    bandOcean[band] = std::move(ocean);
    lakesWhole[band] = lakes;
  });

  // (2) The parts joined; the ocean is the first of the bands' oceans and the joined bodies.
  const JoinedBodies joined = joinParts(parts);
  std::int64_t oceanTiles = 0;
  Coord oceanFirst;
  std::size_t oceanBand = n;                       // the band whose whole body it is, or n
  std::size_t oceanJoined = joined.bodies.size();  // else the joined body it is
  for (std::size_t b = 0; b < n; ++b) {
    if (bandOcean[b].tiles == 0 ||
        !comesFirst(bandOcean[b].tiles, bandOcean[b].first, oceanTiles, oceanFirst))
      continue;
    oceanTiles = bandOcean[b].tiles;
    oceanFirst = bandOcean[b].first;
    oceanBand = b;
  }
  for (std::size_t j = 0; j < joined.bodies.size(); ++j) {
    if (!comesFirst(joined.bodies[j].tiles, joined.bodies[j].first, oceanTiles, oceanFirst))
      continue;
    oceanTiles = joined.bodies[j].tiles;
    oceanFirst = joined.bodies[j].first;
    oceanBand = n;
    oceanJoined = j;
  }
  if (oceanTiles == 0) {
    logMessage("No water bodies found in the map");
    return 0;
  }

  // (3) Each band settles what is not the ocean: its own ocean, unless it is the one, and its
  // parts of other bodies, found again by their Ocean bit.
  std::vector<std::int64_t> lakesLeft(n, 0);
  bands.forEach([&](std::int64_t b, RowRange rows) {
    const auto band = static_cast<std::size_t>(b);
    Body refill;
    std::vector<FillSeed> pending;
    if (band != oceanBand && bandOcean[band].tiles > 0)
      lakesLeft[band] = settleAsLake(bandOcean[band], rows, refill, pending, removedRuns[band],
                                     wholeBodyNumber(b, lakesWhole[band]));
    for (std::size_t p = 0; p < parts[band].parts.size(); ++p) {
      const std::uint32_t j = joined.indexOf(band, p);
      if (j == oceanJoined) continue;
      const bool small = joined.bodies[j].tiles < minLakeSize;
      fillBody(terrain, parts[band].parts[p].start(), notOceanAfterAll, small ? minLakeSize : 0,
               rows, refill, pending);
      if (small && removeSmall) {
        writeRuns(terrain, refill, tilebits::land);
        if (removed != nullptr) recordRemoved(removedRuns[band], refill, j);
      }
    }
  });
  std::int64_t smallLakes = 0;
  for (std::size_t b = 0; b < n; ++b) smallLakes += lakesWhole[b] + lakesLeft[b];
  if (removeSmall) {
    for (std::size_t j = 0; j < joined.bodies.size(); ++j)
      smallLakes += j != oceanJoined && joined.bodies[j].tiles < minLakeSize;
  }

  logf("Identified ocean with {} water tiles", oceanTiles);
  if (removeSmall) {
    logMessage("Searching for small water bodies for removal");
    logf("Identified and removed {} bodies of water smaller than {} tiles", smallLakes,
         minLakeSize);
  }
  processShore(terrain, bands);
  processDistToLand(terrain, bands);
  if (removed != nullptr) {
    for (const RemovedRuns& runs : removedRuns) removed->insert(removed->end(), runs.begin(), runs.end());
  }
  return smallLakes;
}

}  // namespace terrain
