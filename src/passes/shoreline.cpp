// processShore and processDistToLand: the shoreline flag of land and every water tile's distance
// to land. Water needs no flag of its own: it touches land exactly when its distance is 0, which
// its shore step (distance + 1) holds as 1.
#include <algorithm>
#include <vector>

#include "core/logger.h"
#include "terrain_pipeline.h"

namespace {

bool isLand(std::uint8_t b) {
  return (b & tilebits::land) != 0;
}

}  // namespace

// Sets each land tile's Shoreline to whether a 4-neighbour inside the grid is water (the outside
// counts as neither). Reads the kinds only, writes land's flag bit only. One pass over the grid.
void processShore(TerrainGrid& terrain) {
  logMessage("Identifying shorelines");
  const std::int64_t width = terrain.width;
  // Rows outside the grid read as land, so that they never make a shore.
  const std::vector<std::uint8_t> outside(static_cast<std::size_t>(width), tilebits::land);
  for (std::int64_t y = 0; y < terrain.height; ++y) {
    std::uint8_t* row = terrain.row(y);
    const std::uint8_t* above = y > 0 ? terrain.row(y - 1) : outside.data();
    const std::uint8_t* below = y + 1 < terrain.height ? terrain.row(y + 1) : outside.data();
    for (std::int64_t x = 0; x < width; ++x) {
      const std::uint8_t left = x > 0 ? row[x - 1] : tilebits::land;
      const std::uint8_t right = x + 1 < width ? row[x + 1] : tilebits::land;
      // Bit 7 of the AND is clear when any neighbour is water; moved down to the flag's place.
      const auto waterBeside =
          static_cast<std::uint8_t>((~(left & right & above[x] & below[x]) & tilebits::land) >> 1);
      const std::uint8_t b = row[x];
      if (isLand(b)) {
        row[x] = static_cast<std::uint8_t>((b & ~tilebits::shoreline) | waterBeside);
      }
    }
  }
}

// Sets every water tile's shore step to its distance + 1, where the distance is the least number
// of steps through water to a water tile that touches land (saturated: step 63 stands for 62 and
// more); without land on the grid every water tile gets step 0 (distance 0). Keeps water's Ocean
// bit, ignores whatever its step bits held, leaves land alone.
//
// With land on the grid, the distance through water equals the straight Manhattan distance to
// the nearest land tile, less one: the tiles on a shortest straight path to the nearest land are
// all water (any land among them would be nearer), and no tile touching land is nearer than one
// step short of it. So the shore step is the city-block distance to the nearest land, which two
// raster sweeps give exactly: top-left to bottom-right taking the neighbours above and to the
// left, then back taking those below and to the right. Land counts 0; the outside of the grid and
// tiles not yet reached count as the saturated 63, and saturation commutes with the sweeps' "least
// neighbour + 1". Two passes over the grid, no scratch.
void processDistToLand(TerrainGrid& terrain) {
  logMessage("Setting Water tiles magnitude = Manhattan distance from nearest land");
  const std::int64_t width = terrain.width;
  const std::int64_t height = terrain.height;
  constexpr int far = tilebits::maxStep;
  const auto step = [](std::uint8_t b) { return isLand(b) ? 0 : b & tilebits::value; };
  const auto withStep = [](std::uint8_t b, int s) {
    return static_cast<std::uint8_t>((b & tilebits::ocean) | s);
  };

  bool anyLand = false;
  for (std::int64_t y = 0; y < height; ++y) {
    std::uint8_t* row = terrain.row(y);
    const std::uint8_t* above = y > 0 ? terrain.row(y - 1) : nullptr;
    int left = far;
    for (std::int64_t x = 0; x < width; ++x) {
      const std::uint8_t b = row[x];
      if (isLand(b)) {
        anyLand = true;
        left = 0;
        continue;
      }
      const int up = above != nullptr ? step(above[x]) : far;
      left = std::min(std::min(left, up) + 1, far);
      row[x] = withStep(b, left);
    }
  }
  if (!anyLand) {
    for (std::uint8_t& b : terrain.tiles()) b = withStep(b, 0);
    return;
  }
  for (std::int64_t y = height - 1; y >= 0; --y) {
    std::uint8_t* row = terrain.row(y);
    const std::uint8_t* below = y + 1 < height ? terrain.row(y + 1) : nullptr;
    int right = far;
    for (std::int64_t x = width - 1; x >= 0; --x) {
      const std::uint8_t b = row[x];
      if (isLand(b)) {
        right = 0;
        continue;
      }
      const int down = below != nullptr ? step(below[x]) : far;
      right = std::min(std::min(right, down) + 1, b & tilebits::value);
      row[x] = withStep(b, right);
    }
  }
}
