// The visited mark is land's shoreline bit, which no pass has set yet. Bodies are disjoint, so a
// small one is removed as soon as its fill ends, without changing any body found later.
#include "passes/small_islands.h"

#include <bit>
#include <cstring>

#include "core/band_pool.h"
#include "core/logger.h"
#include "passes/body_fill.h"

namespace terrain {

using namespace detail;  // the body fill

namespace {

constexpr FillRule unvisitedLand{.mask = tilebits::land | tilebits::shoreline,
                                 .want = tilebits::land,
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

std::int64_t removeSmallIslands(TerrainGrid& terrain, bool removeSmall) {
  if (!removeSmall) return 0;

  Body body;
  std::vector<FillSeed> pending;
  std::int64_t smallIslands = 0;
  for (std::int64_t y = 0; y < terrain.height; ++y) {
    const std::uint8_t* row = terrain.row(y);
    for (std::int64_t x = nextUnvisitedLand(row, 0, terrain.width); x < terrain.width;
         x = nextUnvisitedLand(row, x + 1, terrain.width)) {
      fillBody(terrain, {x, y}, unvisitedLand, minIslandSize, body, pending);
      if (body.tiles < minIslandSize) {
        writeRuns(terrain, body, tilebits::water);
        ++smallIslands;
      }
    }
  }
  // Every land tile was visited; water never carries the mark at this point.
  std::uint8_t* tiles = terrain.tiles().data();
  forEachBand({}, terrain.width * terrain.height, 1, [&](std::int64_t begin, std::int64_t end) {
    clearMarks(tiles + begin, tiles + end);
  });

  logf("Identified and removed {} islands smaller than {} tiles", smallIslands, minIslandSize);
  return smallIslands;
}

}  // namespace terrain
