/*
 * Scans a packed map row by row and flood-fills each body from the first of its tiles the scan
 * meets. The fills mark a scratch grid holding only the land bit, so the packed bytes stay
 * unchanged and can still tell ocean from lake. A body whose size falls in the reported range gets
 * a bounding box from the fill's runs, and the results are sorted last.
 */
#include "web/near_misses.h"

#include <algorithm>

#include "grid/terrain_grid.h"
#include "passes/body_fill.h"
#include "passes/small_islands.h"
#include "passes/water_bodies.h"

namespace terrain {

namespace {

constexpr std::uint8_t packedLand = 0x80;
constexpr std::uint8_t packedOcean = 0x20;
// The copy's bits: land as in the packed byte, the fill's visited mark beside it.
constexpr std::uint8_t visited = 0x40;

}  // namespace

std::vector<NearMiss> findNearMisses(std::span<const std::uint8_t> packed) {
  std::vector<NearMiss> misses;
  if (packed.size() < packedHeaderBytes) return misses;
  // Low byte first: bytes 0x2C, 0x01 give 300. Two 16-bit sides cannot overflow the 64-bit
  // product.
  const std::int64_t width = packed[0] | packed[1] << 8;
  const std::int64_t height = packed[2] | packed[3] << 8;
  const auto tiles = static_cast<std::size_t>(width * height);
  // Surplus bytes are refused like missing ones: a 3 by 2 map needs exactly 6 after the header. A
  // zero side also ends here, before a grid is made.
  if (packed.size() != packedHeaderBytes + tiles || tiles == 0) return misses;
  const std::span<const std::uint8_t> packedTiles = packed.subspan(packedHeaderBytes);

  TerrainGrid grid = TerrainGrid::uninitialised(width, height);
  std::uint8_t* copy = grid.row(0);
  // Masking also clears the bit used as the visited mark, whatever the input holds there.
  for (std::size_t i = 0; i < tiles; ++i) copy[i] = packedTiles[i] & packedLand;

  // One more than the largest lake reported, 200 + 50, so a body of 250 tiles is still below it.
  // Islands stop at 40, so one bound serves both.
  constexpr std::int64_t keepBelow = minLakeSize + nearLakeMargin + 1;
  detail::Body body;
  std::vector<detail::FillSeed> pending;
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      const std::uint8_t tile = grid.row(y)[x];
      if ((tile & visited) != 0) continue;
      const bool land = (tile & packedLand) != 0;
      // Matches unvisited tiles of the starting kind; flipping the mark stops them matching again.
      const detail::FillRule rule{.mask = packedLand | visited,
                                  .want = land ? packedLand : std::uint8_t{0},
                                  .flip = visited};
      detail::fillBody(grid, {.X = x, .Y = y}, rule, keepBelow, {.begin = 0, .end = height}, body,
                       pending);
      const std::int64_t limit = land ? minIslandSize : minLakeSize;
      const std::int64_t margin = body.tiles - limit;
      // Both ends count: an island of 30 tiles has margin 0 and one of 40 has margin 10, while 29
      // and 41 are skipped.
      if (margin < 0 || margin > (land ? nearIslandMargin : nearLakeMargin)) continue;
      if (!land && (packedTiles[static_cast<std::size_t>(y * width + x)] & packedOcean) != 0)
        continue;
      // The box starts inside out, so the first run replaces all four sides.
      NearMiss miss{.island = land,
                    .tiles = body.tiles,
                    .margin = margin,
                    .minX = width,
                    .minY = height,
                    .maxX = 0,
                    .maxY = 0,
                    .x = body.first.X,
                    .y = body.first.Y};
      for (const detail::RowRun& run : body.runs) {
        miss.minX = std::min(miss.minX, run.x);
        miss.maxX = std::max(miss.maxX, run.x + run.length - 1);
        miss.minY = std::min(miss.minY, run.y);
        miss.maxY = std::max(miss.maxY, run.y);
      }
      misses.push_back(miss);
    }
  }
  std::stable_sort(misses.begin(), misses.end(), [](const NearMiss& a, const NearMiss& b) {
    // An island of 35 tiles and a lake of 205 tie at 5, and the island goes first.
    if (a.margin != b.margin) return a.margin < b.margin;
    if (a.island != b.island) return a.island;
    return detail::columnOrderBefore({.X = a.x, .Y = a.y}, {.X = b.x, .Y = b.y});
  });
  return misses;
}

}  // namespace terrain
