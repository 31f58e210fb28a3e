#include "passes/corner_joins.h"

#include <algorithm>
#include <numeric>
#include <span>
#include <tuple>
#include <unordered_map>

namespace terrain {

namespace {

// The removed runs in reading order, by row: those of row y are [rowStart[y], rowStart[y + 1]).
struct RunRows {
  std::span<const RemovedRun> runs;
  std::vector<std::uint32_t> rowStart;

  // Puts `removed` in reading order: placed by row (a counting sort: the rows are known and the
  // runs of a row few), then each row by x.
  RunRows(RemovedRuns& removed, std::int64_t height)
      : runs(removed), rowStart(static_cast<std::size_t>(height) + 2, 0) {
    for (const RemovedRun& run : removed) ++rowStart[static_cast<std::size_t>(run.y) + 2];
    for (std::size_t y = 2; y < rowStart.size(); ++y) rowStart[y] += rowStart[y - 1];
    RemovedRuns sorted(removed.size());
    for (const RemovedRun& run : removed) sorted[rowStart[static_cast<std::size_t>(run.y) + 1]++] = run;
    rowStart.pop_back();
    for (std::size_t y = 0; y + 1 < rowStart.size(); ++y) {
      std::sort(sorted.begin() + rowStart[y], sorted.begin() + rowStart[y + 1],
                [](const RemovedRun& a, const RemovedRun& b) { return a.x < b.x; });
    }
    removed = std::move(sorted);
    runs = removed;
  }
  std::span<const RemovedRun> row(std::int64_t y) const {
    return runs.subspan(rowStart[static_cast<std::size_t>(y)],
                        rowStart[static_cast<std::size_t>(y) + 1] - rowStart[static_cast<std::size_t>(y)]);
  }
  // The removed run holding tile (x, y), or null.
  const RemovedRun* at(std::int64_t x, std::int64_t y) const {
    const std::span<const RemovedRun> own = row(y);
    const auto first = own.begin();
    const auto last = own.end();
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
// (tileX, run.y) that touches a tile of another removed body (`other` holds it) or of a body the
// pass kept (`other` null): one still of the removed bodies' kind.
// Runs for which wanted(run) is false are passed over.
template <typename Wanted, typename Join>
void forEachCornerJoin(const TerrainGrid& grid, const RunRows& removed, bool landBodies,
                       Wanted&& wanted, Join&& join) {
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
        } else if (((grid.row(cy)[cx] & tilebits::land) != 0) == landBodies) {
          join(run, end[0], cx, cy, nullptr);
        }
      }
    }
  }
}

// Calls join(a, b) for every pair of removed runs of rows y and y + 1 that touch only at a
// corner: b starts just past a's end, or ends just before a's start. Both rows' runs are in order
// along x, and so are their ends, so one walk along each row finds them all.
template <typename Join>
void forEachRemovedPairAtACorner(const RunRows& removed, std::int64_t height, Join&& join) {
  for (std::int64_t y = 0; y + 1 < height; ++y) {
    const std::span<const RemovedRun> above = removed.row(y);
    const std::span<const RemovedRun> below = removed.row(y + 1);
    if (above.empty() || below.empty()) continue;
    std::size_t startsAt = 0;  // first run below not starting before a's end + 1
    std::size_t endsAt = 0;    // first run below not ending before a.x - 1
    for (const RemovedRun& a : above) {
      const std::int64_t pastEnd = a.x + a.length;
      while (startsAt < below.size() && below[startsAt].x < pastEnd) ++startsAt;
      if (startsAt < below.size() && below[startsAt].x == pastEnd) join(a, below[startsAt]);
      while (endsAt < below.size() && below[endsAt].x + below[endsAt].length < a.x) ++endsAt;
      if (endsAt < below.size() && below[endsAt].x + below[endsAt].length == a.x)
        join(a, below[endsAt]);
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
  const RunRows rows(removed, grid.height);

  // Narrow bodies joined at corners into chains (a union with path halving).
  const std::size_t bodies = extents.size();
  std::vector<std::size_t> parent(bodies);
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  const auto root = [&](std::size_t b) {
    while (parent[b] != b) b = parent[b] = parent[parent[b]];
    return b;
  };
  forEachRemovedPairAtACorner(rows, grid.height, [&](const RemovedRun& above, const RemovedRun& below) {
    const std::size_t a = above.body;
    const std::size_t b = below.body;
    if (a != b && extents[a].narrow() && extents[b].narrow()) parent[root(a)] = root(b);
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
  forEachCornerJoin(grid, rows, landBodies, [&](const RemovedRun& run) { return counted(run.body); },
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
