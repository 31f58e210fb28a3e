#include "passes/shoreline.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "core/logger.h"
#include "passes/visited_set.h"

namespace {

constexpr char distanceLine[] =
    "Setting Water tiles magnitude = Manhattan distance from nearest land";

}  // namespace

HugePageVector<TileIndex> markShorelines(TerrainGrid& terrain) {
  logMessage("Identifying shorelines");
  const std::int64_t width = terrain.width;
  const std::int64_t height = terrain.height;
  requireIndexable(width * height);
  HugePageVector<TileIndex> waters;
  Terrain* tiles = terrain.tiles.data();
  std::int64_t i = 0;
  for (std::int64_t x = 0; x < width; ++x) {
    for (std::int64_t y = 0; y < height; ++y, ++i) {
      Terrain& tile = tiles[i];
      // Neighbours in the order left, right, above, below; the first match decides.
      const TerrainType other = tile.Type == Land ? Water : Land;
      const bool touches = (x > 0 && tiles[i - height].Type == other) ||
                           (x < width - 1 && tiles[i + height].Type == other) ||
                           (y > 0 && tiles[i - 1].Type == other) ||
                           (y < height - 1 && tiles[i + 1].Type == other);
      if (!touches) continue;
      tile.Shoreline = true;
      if (tile.Type != Land) waters.push_back(static_cast<TileIndex>(i));
    }
  }
  return waters;
}

namespace {

// Marks a cell that no land can be reached from: the border, and all water when there is no land.
constexpr std::uint32_t unreached = std::numeric_limits<std::uint32_t>::max();

// Seeded with every water tile that touches land, the breadth-first distance through water
// equals the straight Manhattan distance to the nearest land tile, less one: the tiles on a
// shortest straight path to the nearest land are all water (any land among them would be
// nearer), and no shore tile can be nearer than one step short of its land. So the two raster
// sweeps of the city-block distance transform give the queue's values while walking the cells in
// memory order. Each cell gets its number of steps to the nearest land: 0 on land, and on water
// the least, over its neighbours, of one more than the neighbour's steps; each sweep takes the two
// neighbours it has already passed. A water tile's distance is its steps less one. The steps are
// laid out as the cells, border included, so that no step needs a bounds test; they are final as
// soon as the second sweep has passed a cell, so `visit(cell, tile, steps)` is called there, for
// every cell inside the grid, last tile first.
template <class Visit>
void sweepStepsToLand(const RegionCells& rc, Visit visit) {
  const auto size = static_cast<std::size_t>((rc.width + 2) * rc.stride);
  const auto stride = static_cast<std::size_t>(rc.stride);
  const auto height = static_cast<std::size_t>(rc.height);
  const auto steps = makeUninitialisedHugePageArray<std::uint32_t>(size);
  const std::uint8_t* cells = rc.cells.data();
  std::uint32_t* s = steps.get();
  auto oneMore = [](std::uint32_t n) { return n == unreached ? unreached : n + 1; };

  std::fill(s, s + stride, unreached);
  std::fill(s + size - stride, s + size, unreached);
  for (std::int64_t x = 0; x < rc.width; ++x) {
    const std::size_t top = rc.at(x, 0);
    s[top - 1] = unreached;
    s[top + height] = unreached;
    for (std::size_t i = top; i < top + height; ++i) {
      const bool water = (cells[i] & cellbits::kindMask) == cellbits::water;
      s[i] = water ? oneMore(std::min(s[i - 1], s[i - stride])) : 0;
    }
  }
  std::size_t tile = static_cast<std::size_t>(rc.width) * height;
  for (std::int64_t x = rc.width - 1; x >= 0; --x) {
    const std::size_t top = rc.at(x, 0);
    for (std::size_t i = top + height; i-- > top;) {
      if ((cells[i] & cellbits::kindMask) == cellbits::water) {
        s[i] = std::min(s[i], oneMore(std::min(s[i + 1], s[i + stride])));
      }
      visit(i, --tile, s[i]);
    }
  }
}

}  // namespace

void measureDistToLand(std::span<const TileIndex> shorelineWaters, TerrainGrid& terrain) {
  logMessage(distanceLine);
  if (shorelineWaters.empty()) return;  // no land, or no water: nothing is reached

  const RegionCells rc = makeRegionCells(terrain);
  Terrain* tiles = terrain.tiles.data();
  sweepStepsToLand(rc, [&](std::size_t, std::size_t t, std::uint32_t steps) {
    if (tiles[t].Type == Water) tiles[t].Magnitude = steps - 1;
  });
}

void annotateFromCells(const RegionCells& rc, TerrainGrid& terrain) {
  logMessage("Identifying shorelines");
  logMessage(distanceLine);
  const std::uint8_t* cells = rc.cells.data();
  const auto stride = static_cast<std::size_t>(rc.stride);
  // Border cells have the kind bit clear but the border bit set, so they never match either kind.
  constexpr std::uint8_t kindOrBorder = cellbits::kindMask | cellbits::border;
  Terrain* tiles = terrain.tiles.data();
  sweepStepsToLand(rc, [&](std::size_t i, std::size_t t, std::uint32_t steps) {
    Terrain& tile = tiles[t];
    const std::uint8_t c = cells[i];
    const bool water = (c & cellbits::kindMask) == cellbits::water;
    const std::uint8_t other = water ? cellbits::land : cellbits::water;
    if (c & cellbits::removed) {
      tile.Type = water ? Water : Land;
      tile.Magnitude = 0;
    }
    if (c & cellbits::ocean) tile.Ocean = true;
    if ((cells[i - 1] & kindOrBorder) == other || (cells[i + 1] & kindOrBorder) == other ||
        (cells[i - stride] & kindOrBorder) == other ||
        (cells[i + stride] & kindOrBorder) == other) {
      tile.Shoreline = true;
    }
    if (water && steps != unreached) tile.Magnitude = steps - 1;
  });
}

std::vector<Coord> processShore(TerrainGrid& terrain) {
  const HugePageVector<TileIndex> waters = markShorelines(terrain);
  std::vector<Coord> coords;
  coords.reserve(waters.size());
  for (const TileIndex i : waters) {
    coords.push_back({static_cast<std::int64_t>(i) / terrain.height,
                      static_cast<std::int64_t>(i) % terrain.height});
  }
  return coords;
}

// Breadth-first from all seeds at once; a tile is marked when queued, so the queue (which
// starts as the seed list) never holds more than the seeds and the water tiles.
void processDistToLand(std::span<const Coord> shorelineWaters, TerrainGrid& terrain) {
  logMessage(distanceLine);
  requireIndexable(terrain.width * terrain.height);
  const std::int64_t width = terrain.width;
  const std::int64_t height = terrain.height;
  VisitedSet visited(terrain);
  HugePageVector<TileIndex> queue;
  queue.reserve(shorelineWaters.size());
  for (const Coord c : shorelineWaters) {
    const auto i = static_cast<TileIndex>(terrain.index(c.X, c.Y));
    queue.push_back(i);
    visited.insertIndex(i);
    terrain.tiles[i].Magnitude = 0;
  }
  // Entries are queued layer by layer, so the distance is the layer number.
  std::size_t layerEnd = queue.size();
  double dist = 1;
  for (std::size_t next = 0; next < queue.size(); ++next) {
    if (next == layerEnd) {
      layerEnd = queue.size();
      dist += 1;
    }
    const std::int64_t x = queue[next] / height;
    const std::int64_t y = queue[next] % height;
    // Below, right, above, left.
    for (const Coord step : {Coord{0, 1}, Coord{1, 0}, Coord{0, -1}, Coord{-1, 0}}) {
      const std::int64_t nx = x + step.X;
      const std::int64_t ny = y + step.Y;
      if (nx < 0 || nx >= width || ny < 0 || ny >= height) continue;
      const auto n = static_cast<TileIndex>(nx * height + ny);
      if (visited.containsIndex(n) || terrain.tiles[n].Type != Water) continue;
      visited.insertIndex(n);
      terrain.tiles[n].Magnitude = dist;
      queue.push_back(n);
    }
  }
}
