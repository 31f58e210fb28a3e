#include "passes/shoreline.h"

#include <algorithm>
#include <limits>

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

// Seeded with every water tile that touches land, the breadth-first distance through water
// equals the straight Manhattan distance to the nearest land tile, less one: the tiles on a
// shortest straight path to the nearest land are all water (any land among them would be
// nearer), and no shore tile can be nearer than one step short of its land. So the two raster
// sweeps of the city-block distance transform give the queue's values while walking the grid in
// memory order, and the Magnitudes themselves hold the partial results. A water tile's value is
// the least, over its neighbours, of 0 for a land neighbour and one more than a water
// neighbour's value; each sweep takes the two neighbours it has already passed.
void measureDistToLand(std::span<const TileIndex> shorelineWaters, TerrainGrid& terrain) {
  logMessage(distanceLine);
  if (shorelineWaters.empty()) return;  // no land, or no water: nothing is reached

  const std::int64_t width = terrain.width;
  const std::int64_t height = terrain.height;
  Terrain* tiles = terrain.tiles.data();
  auto via = [&](std::int64_t n) { return tiles[n].Type == Water ? tiles[n].Magnitude + 1 : 0.0; };

  for (std::int64_t x = 0, i = 0; x < width; ++x) {
    for (std::int64_t y = 0; y < height; ++y, ++i) {
      if (tiles[i].Type != Water) continue;
      double best = std::numeric_limits<double>::infinity();
      if (y > 0) best = std::min(best, via(i - 1));
      if (x > 0) best = std::min(best, via(i - height));
      tiles[i].Magnitude = best;
    }
  }
  for (std::int64_t x = width - 1, i = width * height - 1; x >= 0; --x) {
    for (std::int64_t y = height - 1; y >= 0; --y, --i) {
      if (tiles[i].Type != Water) continue;
      double best = tiles[i].Magnitude;
      if (y < height - 1) best = std::min(best, via(i + 1));
      if (x < width - 1) best = std::min(best, via(i + height));
      tiles[i].Magnitude = best;
    }
  }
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
