// Near misses: bodies the cleaning kept by a small margin, which a map maker trims or grows next.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace terrain {

// Kept bodies of at most this many tiles over their limit are near misses.
inline constexpr std::int64_t nearIslandMargin = 10;  // islands of 30-40 tiles
inline constexpr std::int64_t nearLakeMargin = 50;    // lakes of 200-250 tiles

struct NearMiss {
  bool island = true;       // else a lake (water other than the ocean)
  std::int64_t tiles = 0;   // its size in the made map
  std::int64_t margin = 0;  // tiles over the limit it was kept by: tiles - limit, 0 or more
  std::int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;  // bounding box, inclusive
  std::int64_t x = 0, y = 0;  // a tile of it: its first in column order (least x, then least y)
};

// findNearMisses: the land bodies of 30-40 tiles and the water bodies other than the ocean of
// 200-250 tiles in a packed map (the format of <Name>.bin: 4-byte header, then one byte per tile,
// bit 7 land, bit 5 ocean), bodies joined by their edges as the cleaning joins them. Ordered by
// margin, smallest first (so the largest margin last), then islands before lakes, then by first
// tile in column order. Empty for bytes too short for their header.
// Cost: O(N) time, one fill per body (passes/body_fill.h) on a copy of the land bit, 1 byte a tile.
// Correctness: tests/browser_map_test.cpp `BrowserMap.ListsKeptBodiesJustOverTheLimits`.
std::vector<NearMiss> findNearMisses(std::span<const std::uint8_t> packed);

}  // namespace terrain
