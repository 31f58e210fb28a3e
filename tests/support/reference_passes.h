// Slow, literal versions of the flood fill and the cleaning passes (string-keyed set, deque,
// a list of every body, exchange sort), to check the fast ones against on random grids.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <deque>
#include <random>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "grid/terrain_grid.h"
#include "passes/small_islands.h"
#include "passes/water_bodies.h"
#include "support/grid_tiles.h"

namespace terrain::test_support::reference {

// The reference's own grid of whole Terrain records, column after column, indexed [x][y].
struct WideGrid {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<Terrain> tiles;

  WideGrid() = default;
  WideGrid(std::int64_t columns, std::int64_t rows)
      : width(columns), height(rows), tiles(static_cast<std::size_t>(columns * rows)) {}
  // Gives column x as a span, so grid[x][y] is tiles[x * height + y]: with height 10, [2][3] is
  // tile 23. Neither index is checked, so callers test the edges first.
  std::span<Terrain> operator[](std::int64_t x) {
    return {tiles.data() + x * height, static_cast<std::size_t>(height)};
  }
  std::span<const Terrain> operator[](std::int64_t x) const {
    return {tiles.data() + x * height, static_cast<std::size_t>(height)};
  }
};

inline WideGrid widen(const TerrainGrid& grid) {
  WideGrid wide(grid.width, grid.height);
  for (std::int64_t x = 0; x < grid.width; ++x) {
    for (std::int64_t y = 0; y < grid.height; ++y) wide[x][y] = tileAt(grid, x, y);
  }
  return wide;
}

inline TerrainGrid compact(const WideGrid& wide) {
  TerrainGrid grid = landGrid(wide.width, wide.height);
  for (std::int64_t x = 0; x < wide.width; ++x) {
    for (std::int64_t y = 0; y < wide.height; ++y) setTileAt(grid, x, y, wide[x][y]);
  }
  return grid;
}

using KeySet = std::unordered_set<std::string>;

// The comma keeps tiles apart: without it (1, 11) and (11, 1) would share the key "111".
inline std::string key(std::int64_t x, std::int64_t y) {
  return fmt::format("{},{}", x, y);
}

// Up to four neighbours and no diagonals, so tiles touching only at a corner belong to different
// bodies. Edge tiles get fewer; nothing wraps around.
inline std::vector<Coord> neighborCoords(std::int64_t x, std::int64_t y, const WideGrid& terrain) {
  std::vector<Coord> out;
  if (x > 0) out.push_back({x - 1, y});
  if (x < terrain.width - 1) out.push_back({x + 1, y});
  if (y > 0) out.push_back({x, y - 1});
  if (y < terrain.height - 1) out.push_back({x, y + 1});
  return out;
}

// Breadth-first fill from (x, y) over tiles of the starting tile's type. `visited` also collects
// the tiles of the other type along the border, so one set may serve many fills of the same type
// but not fills of both: a bordering tile would be taken as already done.
inline std::vector<Coord> getArea(std::int64_t x, std::int64_t y, const WideGrid& terrain,
                                  KeySet& visited) {
  const TerrainType targetType = terrain[x][y].Type;
  std::vector<Coord> area;
  std::deque<Coord> queue{{x, y}};
  while (!queue.empty()) {
    const Coord current = queue.front();
    queue.pop_front();
    const std::string k = key(current.X, current.Y);
    // A tile can be queued by several neighbours before its turn comes; checking here, on removal,
    // puts it in the area once.
    if (visited.contains(k)) continue;
    visited.insert(k);
    if (terrain[current.X][current.Y].Type != targetType) continue;
    area.push_back(current);
    for (const Coord n : neighborCoords(current.X, current.Y, terrain)) queue.push_back(n);
  }
  return area;
}

// Every body of `kind` in order of discovery, as the scans find them.
inline std::vector<std::vector<Coord>> bodies(const WideGrid& terrain, TerrainType kind) {
  // A new set for each call, since it ends up holding tiles of both kinds.
  KeySet visited;
  std::vector<std::vector<Coord>> found;
  // Columns from the left, each from the top: this order decides which body counts as first among
  // equals.
  for (std::int64_t x = 0; x < terrain.width; ++x) {
    for (std::int64_t y = 0; y < terrain.height; ++y) {
      if (terrain[x][y].Type != kind || visited.contains(key(x, y))) continue;
      found.push_back(getArea(x, y, terrain, visited));
    }
  }
  return found;
}

// Returns the number of islands removed.
inline std::int64_t removeSmallIslands(WideGrid& terrain) {
  std::int64_t removed = 0;
  // The bodies are all listed before any tile changes, so sinking one island cannot alter
  // another's size. Water bodies can merge as a result, so they have to be searched for
  // afterwards.
  for (const auto& body : bodies(terrain, Land)) {
    // An island of 30 tiles stays; one of 29 goes.
    if (body.size() >= 30) continue;
    for (const Coord c : body) {
      terrain[c.X][c.Y].Type = Water;
      terrain[c.X][c.Y].Magnitude = 0;
    }
    ++removed;
  }
  return removed;
}

// Marks shoreline tiles of both kinds, then spreads distances over the water from the shore. Flags
// are set but not cleared, so one already set on entry stays. Water with no land beside its body
// is not reached and keeps its Magnitude.
inline void shoreAndDistance(WideGrid& terrain) {
  std::vector<Coord> shore;
  for (std::int64_t x = 0; x < terrain.width; ++x) {
    for (std::int64_t y = 0; y < terrain.height; ++y) {
      Terrain& tile = terrain[x][y];
      const TerrainType other = tile.Type == Land ? Water : Land;
      for (const Coord n : neighborCoords(x, y, terrain)) {
        if (terrain[n.X][n.Y].Type != other) continue;
        tile.Shoreline = true;
        if (tile.Type == Water) shore.push_back({x, y});
        // One neighbour of the other kind is enough; stopping here also lists each shore tile
        // once.
        break;
      }
    }
  }
  struct Item {
    std::int64_t x, y, dist;
  };
  std::vector<std::vector<bool>> visited(
      static_cast<std::size_t>(terrain.width),
      std::vector<bool>(static_cast<std::size_t>(terrain.height)));
  std::deque<Item> queue;
  // All shore tiles enter at distance 0 before any is expanded, so the queue runs in order of
  // distance and the first visit to a tile is by a shortest path. A row of land and then three
  // water tiles gets 0, 1, 2.
  for (const Coord c : shore) {
    queue.push_back({c.X, c.Y, 0});
    visited[c.X][c.Y] = true;
    terrain[c.X][c.Y].Magnitude = 0;
  }
  const Coord directions[] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
  while (!queue.empty()) {
    const Item item = queue.front();
    queue.pop_front();
    for (const Coord d : directions) {
      const std::int64_t nx = item.x + d.X, ny = item.y + d.Y;
      if (nx < 0 || nx >= terrain.width || ny < 0 || ny >= terrain.height) continue;
      // Land is not crossed, so distance is counted in steps through water.
      if (visited[nx][ny] || terrain[nx][ny].Type != Water) continue;
      // Marked when queued, not when taken out, so a later and no shorter path cannot overwrite
      // the distance.
      visited[nx][ny] = true;
      terrain[nx][ny].Magnitude = static_cast<double>(item.dist + 1);
      queue.push_back({nx, ny, item.dist + 1});
    }
  }
}

struct WaterOutcome {
  std::int64_t oceanSize = 0;  // 0 when there is no water
  std::int64_t smallLakes = 0;
};

// Picks the ocean, optionally fills small lakes, then computes shores and distances. Works on the
// grid as it stands, so islands to be removed must be gone before the call.
inline WaterOutcome processWater(WideGrid& terrain, bool removeSmall) {
  std::vector<std::vector<Coord>> found = bodies(terrain, Water);
  const std::size_t n = found.size();
  // Largest first. Swapping only on strictly smaller leaves the first-found of the largest bodies
  // at index 0. Later equals may change places (5, 5, 9 moves the first 5 to the end), which is
  // harmless as they are judged by size alone.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (found[i].size() < found[j].size()) std::swap(found[i], found[j]);
    }
  }
  WaterOutcome outcome;
  if (n == 0) return outcome;
  for (const Coord c : found[0]) terrain[c.X][c.Y].Ocean = true;
  outcome.oceanSize = static_cast<std::int64_t>(found[0].size());
  if (removeSmall) {
    // Starts after the ocean, which is kept even when it has fewer than 200 tiles.
    for (std::size_t i = 1; i < n; ++i) {
      if (found[i].size() >= 200) continue;
      for (const Coord c : found[i]) {
        terrain[c.X][c.Y].Type = Land;
        terrain[c.X][c.Y].Magnitude = 0;
      }
      ++outcome.smallLakes;
    }
  }
  // Has to come after the filling, which takes away shores and makes new land; the distances are
  // measured on the final tiles.
  shoreAndDistance(terrain);
  return outcome;
}

// Random land and water, optionally smoothed by majority votes so that bodies of every size
// appear, from single tiles to ones that span the grid. Land gets varied elevations.
inline WideGrid randomGrid(std::mt19937& rng, std::int64_t width, std::int64_t height,
                           double landChance, int smoothing) {
  WideGrid grid(width, height);
  std::bernoulli_distribution land(landChance);
  for (Terrain& t : grid.tiles) t.Type = land(rng) ? Land : Water;
  for (int round = 0; round < smoothing; ++round) {
    // Votes read `grid` and write `next`, so the result of a round does not depend on the order in
    // which tiles are visited.
    WideGrid next = grid;
    for (std::int64_t x = 0; x < width; ++x) {
      for (std::int64_t y = 0; y < height; ++y) {
        int lands = 0, all = 0;
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
          for (std::int64_t dy = -1; dy <= 1; ++dy) {
            const std::int64_t nx = x + dx, ny = y + dy;
            if (nx < 0 || nx >= width || ny < 0 || ny >= height) continue;
            ++all;
            lands += grid[nx][ny].Type == Land;
          }
        }
        // The tile votes too, among 9 tiles inside, 6 on an edge and 4 in a corner. Five lands of
        // 9 give 10 > 9, land; 2 of 4 is a tie and the tile stays as it was.
        if (2 * lands != all) next[x][y].Type = 2 * lands > all ? Land : Water;
      }
    }
    grid = std::move(next);
  }
  std::uniform_int_distribution<int> halfSteps(0, 60);
  // Elevations are drawn after smoothing, when the types are final: land gets 0 to 30 in steps of
  // 0.5, water 0.
  for (Terrain& t : grid.tiles) t.Magnitude = t.Type == Land ? 0.5 * halfSteps(rng) : 0;
  return grid;
}

}  // namespace terrain::test_support::reference
