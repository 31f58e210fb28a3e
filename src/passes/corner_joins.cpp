#include "passes/corner_joins.h"

#include <algorithm>
#include <numeric>
#include <span>
#include <tuple>
#include <unordered_map>

namespace terrain {

namespace {

// Reading order; a function object, so that the sort inlines it.
constexpr auto before = [](const RemovedRun& a, const RemovedRun& b) {
  return std::tie(a.y, a.x) < std::tie(b.y, b.x);
};

// The sorted removed runs by row: those of row y are [rowStart[y], rowStart[y + 1]).
struct RunRows {
  std::span<const RemovedRun> runs;
  std::vector<std::uint32_t> rowStart;

  RunRows(std::span<const RemovedRun> sorted, std::int64_t height)
      : runs(sorted), rowStart(static_cast<std::size_t>(height) + 1, 0) {
    for (const RemovedRun& run : sorted) ++rowStart[static_cast<std::size_t>(run.y) + 1];
    for (std::size_t y = 1; y < rowStart.size(); ++y) rowStart[y] += rowStart[y - 1];
  }
  // The removed run holding tile (x, y), or null.
  const RemovedRun* at(std::int64_t x, std::int64_t y) const {
    const auto first = runs.begin() + rowStart[static_cast<std::size_t>(y)];
    const auto last = runs.begin() + rowStart[static_cast<std::size_t>(y) + 1];
    auto it = std::upper_bound(first, last, x,
                               [](std::int64_t value, const RemovedRun& run) { return value < run.x; });
    if (it == first) return nullptr;
    --it;
    return x < it->x + it->length ? &*it : nullptr;
  }
};

struct Extent {
  std::int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
  bool narrow() const {
    return maxX - minX + 1 < narrowBodySide || maxY - minY + 1 < narrowBodySide;
  }
};

// Calls join(run, tileX, cornerX, cornerY, other) for every corner of a removed run's end tile
// (tileX, run.y) that touches a tile of another removed body (`other` holds it) or, with
// `withKept`, of a body the pass kept (`other` null): one still of the removed bodies' kind.
// Runs for which wanted(run) is false are passed over. Without `withKept` the grid is not read,
// and the removed runs only in order, near each other.
template <typename Wanted, typename Join>
void forEachCornerJoin(const TerrainGrid& grid, const RunRows& removed, bool landBodies,
                       bool withKept, Wanted&& wanted, Join&& join) {
  for (const RemovedRun& run : removed.runs) {
    if (!wanted(run)) continue;
    const std::int64_t ends[2][2] = {{run.x, run.x - 1},
                                     {run.x + run.length - 1, run.x + run.length}};
    for (const auto& end : ends) {
      const std::int64_t cx = end[1];
      if (cx < 0 || cx >= grid.width) continue;
      for (const std::int64_t cy : {run.y - 1, run.y + 1}) {
        if (cy < 0 || cy >= grid.height) continue;
        if (const RemovedRun* other = removed.at(cx, cy)) {
          if (other->body != run.body) join(run, end[0], cx, cy, other);
        } else if (withKept && ((grid.row(cy)[cx] & tilebits::land) != 0) == landBodies) {
          join(run, end[0], cx, cy, nullptr);
        }
      }
    }
  }
}

}  // namespace

CheckFinding findCornerJoins(const TerrainGrid& grid, RemovedRuns& removed, bool landBodies,
                             std::uint8_t* mask) {
  if (removed.empty()) return {};

  // The removed bodies, numbered densely, with their extents. A pass records each body's runs
  // together, except those of a body joined across bands (numbered below 2^32), so only those
  // need looking up.
  std::vector<Extent> extents;
  {
    std::unordered_map<std::uint64_t, std::uint64_t> joinedBodies;  // number -> dense
    std::uint64_t last = UINT64_MAX;
    std::uint64_t dense = 0;
    for (RemovedRun& run : removed) {
      if (run.body != last) {
        last = run.body;
        const bool joined = run.body >> 32 == 0;
        const auto found = joined ? joinedBodies.find(run.body) : joinedBodies.end();
        if (found != joinedBodies.end()) {
          dense = found->second;
        } else {
          dense = extents.size();
          extents.emplace_back();
          if (joined) joinedBodies.emplace(run.body, dense);
        }
      }
      run.body = dense;
      Extent& e = extents[dense];
      e.minX = std::min(e.minX, run.x);
      e.maxX = std::max(e.maxX, run.x + run.length - 1);
      e.minY = std::min(e.minY, run.y);
      e.maxY = std::max(e.maxY, run.y);
    }
  }
  std::sort(removed.begin(), removed.end(), before);
  const RunRows rows(removed, grid.height);

  // Narrow bodies joined at corners into chains (a union with path halving).
  const std::size_t bodies = extents.size();
  std::vector<std::size_t> parent(bodies);
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  const auto root = [&](std::size_t b) {
    while (parent[b] != b) b = parent[b] = parent[parent[b]];
    return b;
  };
  forEachCornerJoin(grid, rows, landBodies, false,
                    [&](const RemovedRun& run) { return extents[run.body].narrow(); },
                    [&](const RemovedRun& run, std::int64_t, std::int64_t, std::int64_t,
                        const RemovedRun* other) {
                      const std::size_t a = run.body;
                      const std::size_t b = other->body;
                      if (extents[a].narrow() && extents[b].narrow()) parent[root(a)] = root(b);
                    });
  std::vector<std::int64_t> chainBodies(bodies, 0);
  for (std::size_t b = 0; b < bodies; ++b) ++chainBodies[root(b)];
  const auto counted = [&](std::size_t b) {
    return extents[b].narrow() && chainBodies[root(b)] >= minCornerChain;
  };

  CheckFinding found;
  for (std::size_t b = 0; b < bodies; ++b) found.count += counted(b) ? 1U : 0U;
  if (found.count == 0) return {};
  bool first = true;
  forEachCornerJoin(grid, rows, landBodies, true,
                    [&](const RemovedRun& run) { return counted(run.body); },
                    [&](const RemovedRun& run, std::int64_t tileX, std::int64_t cx,
                        std::int64_t cy, const RemovedRun*) {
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
