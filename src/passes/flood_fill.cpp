#include "passes/flood_fill.h"

#include <array>

#include "core/logger.h"

namespace {

struct NeighborList {
  std::array<Coord, 4> coords;
  int size = 0;
};

// Same tests, same order as getNeighborCoords, without a heap allocation per tile.
NeighborList neighborsOf(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
  NeighborList list;
  if (x > 0) list.coords[static_cast<std::size_t>(list.size++)] = {x - 1, y};
  if (x < width - 1) list.coords[static_cast<std::size_t>(list.size++)] = {x + 1, y};
  if (y > 0) list.coords[static_cast<std::size_t>(list.size++)] = {x, y - 1};
  if (y < height - 1) list.coords[static_cast<std::size_t>(list.size++)] = {x, y + 1};
  return list;
}

void requireInside(std::int64_t x, std::int64_t y, const TerrainGrid& terrain) {
  if (terrain.width < 1 || x < 0 || x >= terrain.width || y < 0 || y >= terrain.height) {
    logFatal("flood fill: position outside the grid");
  }
}

}  // namespace

std::vector<Coord> getNeighborCoords(std::int64_t x, std::int64_t y, const TerrainGrid& terrain) {
  const NeighborList list = neighborsOf(x, y, terrain.width, terrain.height);
  return {list.coords.begin(), list.coords.begin() + list.size};
}

std::vector<Terrain> getNeighbors(std::int64_t x, std::int64_t y, const TerrainGrid& terrain) {
  const NeighborList list = neighborsOf(x, y, terrain.width, terrain.height);
  std::vector<Terrain> tiles;
  tiles.reserve(static_cast<std::size_t>(list.size));
  for (int i = 0; i < list.size; ++i) {
    const Coord c = list.coords[static_cast<std::size_t>(i)];
    tiles.push_back(terrain[c.X][c.Y]);
  }
  return tiles;
}

// Marking a position when it is queued rather than when it comes off the queue gives the same
// region in the same order and the same visited set (each position is acted on only the first
// time it is seen), while the region list itself serves as the queue.
std::vector<Coord> getArea(std::int64_t x, std::int64_t y, const TerrainGrid& terrain,
                           VisitedSet& visited) {
  requireInside(x, y, terrain);
  std::vector<Coord> area;
  if (visited.contains({x, y})) return area;
  const TerrainType targetType = terrain[x][y].Type;
  visited.insert({x, y});
  area.push_back({x, y});
  for (std::size_t next = 0; next < area.size(); ++next) {
    const Coord current = area[next];
    const NeighborList list = neighborsOf(current.X, current.Y, terrain.width, terrain.height);
    for (int i = 0; i < list.size; ++i) {
      const Coord n = list.coords[static_cast<std::size_t>(i)];
      if (visited.contains(n)) continue;
      visited.insert(n);
      if (terrain[n.X][n.Y].Type == targetType) area.push_back(n);
    }
  }
  return area;
}
