#include "passes/corner_joins.h"

#include <algorithm>
#include <numeric>
#include <span>
#include <tuple>

namespace terrain {

namespace {

bool before(const RemovedRun& a, const RemovedRun& b) {
  return std::tie(a.y, a.x) < std::tie(b.y, b.x);
}

// The removed run holding tile (x, y), or null.
const RemovedRun* runAt(std::span<const RemovedRun> runs, std::int64_t x, std::int64_t y) {
  const RemovedRun probe{.x = x, .y = y};
  auto it = std::upper_bound(runs.begin(), runs.end(), probe, before);
  if (it == runs.begin()) return nullptr;
  --it;
  return it->y == y && x < it->x + it->length ? &*it : nullptr;
}

struct Extent {
  std::int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
  bool narrow() const {
    return maxX - minX + 1 < narrowBodySide || maxY - minY + 1 < narrowBodySide;
  }
};

// Calls join(run, tileX, cornerX, cornerY, other) for every corner of a removed run's end tile
// (tileX, run.y) that touches a tile of the removed bodies' former kind outside the run's body;
// `other` is the removed run holding that tile, or null for a body the pass kept.
template <typename Join>
void forEachCornerJoin(const TerrainGrid& grid, std::span<const RemovedRun> removed,
                       bool landBodies, Join&& join) {
  for (const RemovedRun& run : removed) {
    const std::int64_t ends[2][2] = {{run.x, run.x - 1},
                                     {run.x + run.length - 1, run.x + run.length}};
    for (const auto& end : ends) {
      const std::int64_t cx = end[1];
      if (cx < 0 || cx >= grid.width) continue;
      for (const std::int64_t cy : {run.y - 1, run.y + 1}) {
        if (cy < 0 || cy >= grid.height) continue;
        const RemovedRun* other = runAt(removed, cx, cy);
        const bool isLand = (grid.row(cy)[cx] & tilebits::land) != 0;
        if (other == nullptr ? isLand != landBodies : other->body == run.body) continue;
        join(run, end[0], cx, cy, other);
      }
    }
  }
}

}  // namespace

CheckFinding findCornerJoins(const TerrainGrid& grid, RemovedRuns& removed, bool landBodies,
                             std::uint8_t* mask) {
  if (removed.empty()) return {};
  std::sort(removed.begin(), removed.end(), before);

  // The removed bodies, numbered densely, with their extents.
  std::vector<std::uint64_t> bodies;
  bodies.reserve(removed.size());
  for (const RemovedRun& run : removed) bodies.push_back(run.body);
  std::sort(bodies.begin(), bodies.end());
  bodies.erase(std::unique(bodies.begin(), bodies.end()), bodies.end());
  const auto index = [&](std::uint64_t body) {
    return static_cast<std::size_t>(std::lower_bound(bodies.begin(), bodies.end(), body) -
                                    bodies.begin());
  };
  std::vector<Extent> extents(bodies.size());
  for (const RemovedRun& run : removed) {
    Extent& e = extents[index(run.body)];
    e.minX = std::min(e.minX, run.x);
    e.maxX = std::max(e.maxX, run.x + run.length - 1);
    e.minY = std::min(e.minY, run.y);
    e.maxY = std::max(e.maxY, run.y);
  }

  // Narrow bodies joined at corners into chains (a union with path halving).
  std::vector<std::size_t> parent(bodies.size());
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  const auto root = [&](std::size_t b) {
    while (parent[b] != b) b = parent[b] = parent[parent[b]];
    return b;
  };
  forEachCornerJoin(grid, removed, landBodies,
                    [&](const RemovedRun& run, std::int64_t, std::int64_t, std::int64_t,
                        const RemovedRun* other) {
                      if (other == nullptr) return;
                      const std::size_t a = index(run.body);
                      const std::size_t b = index(other->body);
                      if (extents[a].narrow() && extents[b].narrow()) parent[root(a)] = root(b);
                    });
  std::vector<std::int64_t> chainBodies(bodies.size(), 0);
  for (std::size_t b = 0; b < bodies.size(); ++b) ++chainBodies[root(b)];
  const auto counted = [&](std::size_t b) {
    return extents[b].narrow() && chainBodies[root(b)] >= minCornerChain;
  };

  CheckFinding found;
  for (std::size_t b = 0; b < bodies.size(); ++b) found.count += counted(b) ? 1U : 0U;
  if (found.count == 0) return {};
  bool first = true;
  forEachCornerJoin(grid, removed, landBodies,
                    [&](const RemovedRun& run, std::int64_t tileX, std::int64_t cx,
                        std::int64_t cy, const RemovedRun*) {
                      if (!counted(index(run.body))) return;
                      const auto x = static_cast<std::uint32_t>(tileX);
                      const auto y = static_cast<std::uint32_t>(run.y);
                      if (first || std::tie(y, x) < std::tie(found.y, found.x)) {
                        found.x = x;
                        found.y = y;
                        first = false;
                      }
                      if (mask != nullptr) {
                        mask[run.y * grid.width + tileX] = 1;
                        mask[cy * grid.width + cx] = 1;
                      }
                    });
  return found;
}

}  // namespace terrain
