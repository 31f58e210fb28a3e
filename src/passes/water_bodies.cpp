// One scan, no list of bodies. Each body is filled as if it were the ocean (Ocean bit and step 1,
// which the distance pass overwrites). Only the ocean so far is kept: a body that does not
// displace it, or is displaced, can never be the ocean, so it is settled at once: a small one is
// rewritten through its runs (as land when removal is on), a large one has its Ocean bit taken
// off by a second fill. So the ocean, most of a map's water, is filled once. The scan goes by
// rows while ties go to the first body in column order, hence each body's first tile in column
// order (body_fill.h).
#include "passes/water_bodies.h"

#include <cstring>
#include <utility>

#include "core/logger.h"
#include "passes/body_fill.h"
#include "passes/shoreline.h"

namespace terrain {

using namespace detail;  // the body fill

namespace {

constexpr std::uint8_t maybeOcean = tilebits::ocean | 1;
constexpr std::uint8_t notOcean = 1;
constexpr FillRule unvisitedWater{.mask = 0xFF, .want = tilebits::water, .flip = maybeOcean};
constexpr FillRule notOceanAfterAll{.mask = 0xFF, .want = maybeOcean, .flip = tilebits::ocean};

// Index of the first unvisited water tile in row[from, width), or width.
std::int64_t nextUnvisitedWater(const std::uint8_t* row, std::int64_t from, std::int64_t width) {
  const void* hit =
      std::memchr(row + from, tilebits::water, static_cast<std::size_t>(width - from));
  return hit == nullptr ? width : static_cast<const std::uint8_t*>(hit) - row;
}

}  // namespace

std::int64_t processWater(TerrainGrid& terrain, bool removeSmall) {
  logMessage("Processing water bodies");

  Body ocean;
  Body body;
  Body refill;
  std::vector<FillSeed> pending;
  std::int64_t smallLakes = 0;
  const auto settleAsLake = [&](const Body& lake) {
    if (lake.tiles < minLakeSize) {
      if (removeSmall) {
        writeRuns(terrain, lake, tilebits::land);  // land at elevation 0
        ++smallLakes;
      } else {
        writeRuns(terrain, lake, notOcean);
      }
    } else {
      fillBody(terrain, lake.first, notOceanAfterAll, 0, refill, pending);
    }
  };

  for (std::int64_t y = 0; y < terrain.height; ++y) {
    const std::uint8_t* row = terrain.row(y);
    for (std::int64_t x = nextUnvisitedWater(row, 0, terrain.width); x < terrain.width;
         x = nextUnvisitedWater(row, x + 1, terrain.width)) {
      fillBody(terrain, {x, y}, unvisitedWater, minLakeSize, body, pending);
      if (body.tiles > ocean.tiles ||
          (body.tiles == ocean.tiles && columnOrderBefore(body.first, ocean.first))) {
        std::swap(ocean, body);  // `body` now holds the one displaced, if any
        if (body.tiles == 0) continue;
      }
      settleAsLake(body);
    }
  }

  if (ocean.tiles == 0) {
    logMessage("No water bodies found in the map");
    return 0;
  }

  logf("Identified ocean with {} water tiles", ocean.tiles);
  if (removeSmall) {
    logMessage("Searching for small water bodies for removal");
    logf("Identified and removed {} bodies of water smaller than {} tiles", smallLakes,
         minLakeSize);
  }
  processShore(terrain);
  processDistToLand(terrain);
  return smallLakes;
}

}  // namespace terrain
