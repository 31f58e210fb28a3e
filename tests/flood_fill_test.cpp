/*
 * Checks neighbour lookup and flood filling, first on small grids with results written out by
 * hand, then on random grids against the reference implementation. Grids are indexed x first, and
 * the scans go down each column before moving to the next. The visited set outlives a single
 * getArea call, so the outcome of a call depends on the calls before it; comparisons therefore
 * drive both implementations through the same starts in the same order.
 */
#include "passes/flood_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "passes/region_cells.h"
#include "reference_passes.h"
#include "text_grid.h"

namespace {

// Probes every position of the grid instead of iterating the set, so the list comes out sorted by
// x, then y, whatever order the tiles were visited in.
std::vector<Coord> visitedCoords(const VisitedSet& visited, const TerrainGrid& grid) {
  std::vector<Coord> out;
  for (std::int64_t x = 0; x < grid.width; ++x) {
    for (std::int64_t y = 0; y < grid.height; ++y) {
      if (visited.contains({x, y})) out.push_back({x, y});
    }
  }
  return out;
}

// Same order as the overload above, so the two lists can be compared directly; this set stores
// keys, so each position is converted first.
std::vector<Coord> visitedCoords(const reference::KeySet& visited, const TerrainGrid& grid) {
  std::vector<Coord> out;
  for (std::int64_t x = 0; x < grid.width; ++x) {
    for (std::int64_t y = 0; y < grid.height; ++y) {
      if (visited.contains(reference::key(x, y))) out.push_back({x, y});
    }
  }
  return out;
}

// The expected list is ordered: the right neighbours in another order fail, because getArea's
// breadth-first results depend on that order.
struct NeighborCase {
  std::int64_t width, height, x, y;
  std::vector<Coord> expected;
};

TEST(FloodFillTest, NeighboursAreLeftRightAboveBelowInsideTheGrid) {
  // In the 4x2 case at (3, 0), right would be x = 4 and above would be y = -1, both outside, which
  // leaves left (2, 0) and below (3, 1).
  const std::vector<NeighborCase> cases = {
      {1, 1, 0, 0, {}},
      {3, 3, 0, 0, {{1, 0}, {0, 1}}},
      {3, 3, 2, 2, {{1, 2}, {2, 1}}},
      {3, 3, 1, 1, {{0, 1}, {2, 1}, {1, 0}, {1, 2}}},
      {4, 2, 3, 0, {{2, 0}, {3, 1}}},
      {1, 3, 0, 1, {{0, 0}, {0, 2}}},
      {1, 3, 0, 0, {{0, 1}}},
      {3, 1, 1, 0, {{0, 0}, {2, 0}}},
  };
  for (const auto& c : cases) {
    TerrainGrid grid(c.width, c.height);
    EXPECT_EQ(getNeighborCoords(c.x, c.y, grid), c.expected)
        << c.width << "x" << c.height << " at " << c.x << "," << c.y;
  }
}

TEST(FloodFillTest, NeighbourTilesAreWholeCopiesInCoordOrder) {
  TerrainGrid grid = gridFromRows({"#.#", "..#", "#.."});
  for (std::int64_t x = 0; x < 3; ++x) {
    for (std::int64_t y = 0; y < 3; ++y) {
      // Gives each tile its own value, such as 21 at (2, 1) and 12 at (1, 2), so a wrong neighbour
      // or swapped axes show up.
      grid[x][y].Magnitude = static_cast<double>(10 * x + y);
      grid[x][y].Shoreline = (x + y) % 2 == 0;
      grid[x][y].Ocean = x == 2;
    }
  }
  // Taken after the fields are set, so it is the state the grid must still have at the end.
  const TerrainGrid before = grid;
  for (const auto [x, y] : std::vector<Coord>{{1, 1}, {0, 0}, {2, 1}}) {
    const std::vector<Coord> coords = getNeighborCoords(x, y, grid);
    std::vector<Terrain> tiles = getNeighbors(x, y, grid);
    ASSERT_EQ(tiles.size(), coords.size());
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      const Terrain& want = grid[coords[i].X][coords[i].Y];
      EXPECT_EQ(tiles[i].Type, want.Type);
      EXPECT_EQ(tiles[i].Shoreline, want.Shoreline);
      EXPECT_EQ(tiles[i].Magnitude, want.Magnitude);
      EXPECT_EQ(tiles[i].Ocean, want.Ocean);
      // Writes to the returned tiles must not reach the grid, which the comparisons after the loop
      // confirm; -1 is no tile's own Magnitude.
      tiles[i].Type = tiles[i].Type == Land ? Water : Land;
      tiles[i].Magnitude = -1;
    }
  }
  EXPECT_EQ(rowsFromGrid(grid), rowsFromGrid(before));
  for (std::size_t i = 0; i < grid.tiles.size(); ++i) {
    EXPECT_EQ(grid.tiles[i].Magnitude, before.tiles[i].Magnitude);
  }
}

// expectedArea is in fill order. expectedVisited also holds the tiles visited beforehand and the
// bordering tiles of the other kind.
struct AreaCase {
  std::string name;
  std::vector<std::string_view> rows;
  Coord start;
  std::vector<Coord> previouslyVisited;
  std::vector<Coord> expectedArea;
  std::vector<Coord> expectedVisited;  // column-major order
};

TEST(FloodFillTest, AreaIsBreadthFirstAndMarksTheBorderingOtherKind) {
  // In the 3x3 case the centre queues (0, 1), (2, 1), (1, 0), (1, 2); then (0, 1) adds (0, 0) and
  // (0, 2), and (2, 1) adds (2, 0) and (2, 2). With two land tiles in water the area is 2 but 8
  // tiles end up visited: the six water tiles sharing an edge are marked, the grid's corners are
  // not.
  const std::vector<AreaCase> cases = {
      {"1x1", {"#"}, {0, 0}, {}, {{0, 0}}, {{0, 0}}},
      {"3x3 from the centre",
       {"...", "...", "..."},
       {1, 1},
       {},
       {{1, 1}, {0, 1}, {2, 1}, {1, 0}, {1, 2}, {0, 0}, {0, 2}, {2, 0}, {2, 2}},
       {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}}},
      {"3x2 from a corner",
       {"###", "###"},
       {0, 0},
       {},
       {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {1, 1}, {2, 1}},
       {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}},
      {"two land tiles in water",
       {"....", ".##.", "...."},
       {1, 1},
       {},
       {{1, 1}, {2, 1}},
       {{0, 1}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}, {3, 1}}},
      {"corner contact is no connection",
       {"#.#", ".#.", "#.#"},
       {1, 1},
       {},
       {{1, 1}},
       {{0, 1}, {1, 0}, {1, 1}, {1, 2}, {2, 1}}},
      {"a visited tile of the same kind is a wall",
       {"###"},
       {0, 0},
       {{1, 0}},
       {{0, 0}},
       {{0, 0}, {1, 0}}},
      {"a visited start gives nothing",
       {"##", "##"},
       {1, 1},
       {{1, 1}, {0, 0}},
       {},
       {{0, 0}, {1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TerrainGrid grid = gridFromRows(c.rows);
    VisitedSet visited(grid);
    for (const Coord v : c.previouslyVisited) visited.insert(v);
    EXPECT_EQ(getArea(c.start.X, c.start.Y, grid, visited), c.expectedArea);
    EXPECT_EQ(visitedCoords(visited, grid), c.expectedVisited);
    // The set's own count must match too, which catches a tile counted twice when it is marked
    // again.
    EXPECT_EQ(visited.count(), static_cast<std::int64_t>(c.expectedVisited.size()));
  }
}

// Random grids, random pre-visited walls, every start position in scan order and of both kinds:
// the dense visited set and the queue-free fill must agree with the literal algorithm call by
// call, in the regions, their order and the visited sets.
TEST(FloodFillTest, MatchesTheLiteralAlgorithmOnRandomGrids) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 40; ++round) {
    // Sides stay small because the whole visited set is compared after every start: up to 400
    // starts with 400 positions each.
    std::uniform_int_distribution<std::int64_t> side(1, 20);
    const std::int64_t width = side(rng), height = side(rng);
    const TerrainGrid grid =
        reference::randomGrid(rng, width, height, 0.2 + 0.015 * round, round % 3);
    VisitedSet visited(grid);
    reference::KeySet expectedVisited;
    // Even rounds have no walls; in odd rounds about one tile in ten is visited beforehand.
    std::bernoulli_distribution wall(round % 2 == 0 ? 0.0 : 0.1);
    for (std::int64_t x = 0; x < width; ++x) {
      for (std::int64_t y = 0; y < height; ++y) {
        if (!wall(rng)) continue;
        visited.insert({x, y});
        expectedVisited.insert(reference::key(x, y));
      }
    }
    for (std::int64_t x = 0; x < width; ++x) {
      for (std::int64_t y = 0; y < height; ++y) {
        // Both sets carry their marks into the next call, so the assertions stop at the first
        // difference, before it can distort later starts.
        const auto expected = reference::getArea(x, y, grid, expectedVisited);
        ASSERT_EQ(getArea(x, y, grid, visited), expected)
            << "round " << round << " at " << x << "," << y;
        ASSERT_EQ(visitedCoords(visited, grid), visitedCoords(expectedVisited, grid));
      }
    }
  }
}

// The scanning passes' own fill must find the same regions, one per call in the same order, as
// a scan with getArea; its spans must cover each region exactly once.
TEST(FloodFillTest, InternalFillFindsTheSameRegionsAsGetArea) {
  // Spans need not list tiles in the reference's order, so both sides are sorted before comparing;
  // the order of the regions themselves is still checked.
  auto byPosition = [](Coord a, Coord b) { return a.X != b.X ? a.X < b.X : a.Y < b.Y; };
  std::mt19937 rng(777);
  for (int round = 0; round < 60; ++round) {
    std::uniform_int_distribution<std::int64_t> side(1, 40);
    const std::int64_t width = side(rng), height = side(rng);
    const TerrainGrid grid = reference::randomGrid(rng, width, height, 0.5, round % 3);
    for (const TerrainType kind : {Land, Water}) {
      std::vector<std::vector<Coord>> expected = reference::bodies(grid, kind);
      // Built afresh for each kind, because filling changes the cells.
      RegionCells rc = makeRegionCells(grid);
      // region and pending are reused for every fill, so anything left over from an earlier region
      // would appear as extra tiles in the next.
      Region region;
      std::vector<TileIndex> pending;
      std::vector<std::vector<Coord>> found;
      for (std::int64_t x = 0; x < width; ++x) {
        for (std::int64_t y = 0; y < height; ++y) {
          const TileIndex start = rc.at(x, y);
          // A filled cell must no longer match its kind here; otherwise the scan would find the
          // same region again from its next tile.
          if (rc.cells[start] != (kind == Water ? cellbits::water : cellbits::land)) continue;
          fillRegion(rc, start, region, pending);
          std::vector<Coord>& coords = found.emplace_back();
          // A span is a run of consecutive tile indexes: first 5 with count 3 covers 5, 6 and 7.
          for (const Span span : region.spans) {
            for (TileIndex i = span.first; i < span.first + span.count; ++i) {
              coords.push_back(rc.coordOf(i));
            }
          }
          // Together with the sorted comparison below, this ties the region's tile count to the
          // tiles its spans really cover.
          ASSERT_EQ(region.tiles, coords.size());
          ASSERT_EQ(std::ranges::count(coords, Coord{x, y}), 1);
        }
      }
      // Must come before the loop, which indexes expected by the size of found.
      ASSERT_EQ(found.size(), expected.size()) << "round " << round << " kind " << kind;
      for (std::size_t i = 0; i < found.size(); ++i) {
        std::ranges::sort(found[i], byPosition);
        std::ranges::sort(expected[i], byPosition);
        ASSERT_EQ(found[i], expected[i]) << "round " << round << " kind " << kind;
      }
    }
  }
}

}  // namespace
