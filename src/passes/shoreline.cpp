#include "passes/shoreline.h"

#include <algorithm>

#include "core/logger.h"
#include "passes/visited_set.h"

ShorelineScan markShorelines(TerrainGrid& terrain) {
  logMessage("Identifying shorelines");
  requireIndexable(terrain.width * terrain.height);
  ShorelineScan shore;
  const std::int64_t width = terrain.width;
  const std::int64_t height = terrain.height;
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
      shore.waterCount += tile.Type == Water;
      if (!touches) continue;
      tile.Shoreline = true;
      if (tile.Type != Land) shore.waters.push_back(static_cast<TileIndex>(i));
    }
  }
  return shore;
}

void measureDistToLand(ShorelineScan shore, TerrainGrid& terrain) {
  logMessage("Setting Water tiles magnitude = Manhattan distance from nearest land");
  const std::int64_t width = terrain.width;
  const auto height = static_cast<TileIndex>(terrain.height);
  Terrain* tiles = terrain.tiles.data();
  VisitedSet visited(terrain);

  // The seeds are the queue's first entries; reached tiles are appended behind them. A tile is
  // marked when queued, so the queue never holds more entries than there are water tiles.
  std::vector<TileIndex> queue = std::move(shore.waters);
  queue.reserve(static_cast<std::size_t>(std::max<std::int64_t>(
      shore.waterCount, static_cast<std::int64_t>(queue.size()))));
  for (const TileIndex seed : queue) {
    visited.insertIndex(seed);
    tiles[seed].Magnitude = 0;
  }

  // Entries are queued layer by layer, so the distance is the layer number: no need to store it.
  const auto lastColumn = static_cast<TileIndex>(width - 1);
  std::size_t layerEnd = queue.size();
  double dist = 1;
  for (std::size_t next = 0; next < queue.size(); ++next) {
    if (next == layerEnd) {
      layerEnd = queue.size();
      dist += 1;
    }
    const TileIndex i = queue[next];
    const TileIndex x = i / height;
    const TileIndex y = i - x * height;
    auto reach = [&](TileIndex n) {
      if (visited.containsIndex(n) || tiles[n].Type != Water) return;
      visited.insertIndex(n);
      tiles[n].Magnitude = dist;
      queue.push_back(n);
    };
    // Below, right, above, left.
    if (y + 1 < height) reach(i + 1);
    if (x < lastColumn) reach(i + height);
    if (y > 0) reach(i - 1);
    if (x > 0) reach(i - height);
  }
}

std::vector<Coord> processShore(TerrainGrid& terrain) {
  const ShorelineScan shore = markShorelines(terrain);
  std::vector<Coord> coords;
  coords.reserve(shore.waters.size());
  for (const TileIndex i : shore.waters) {
    coords.push_back({static_cast<std::int64_t>(i) / terrain.height,
                      static_cast<std::int64_t>(i) % terrain.height});
  }
  return coords;
}

void processDistToLand(std::span<const Coord> shorelineWaters, TerrainGrid& terrain) {
  requireIndexable(terrain.width * terrain.height);
  ShorelineScan shore;
  shore.waters.reserve(shorelineWaters.size());
  for (const Coord c : shorelineWaters) {
    shore.waters.push_back(static_cast<TileIndex>(terrain.index(c.X, c.Y)));
  }
  for (const Terrain& t : terrain.tiles) shore.waterCount += t.Type == Water;
  measureDistToLand(std::move(shore), terrain);
}
