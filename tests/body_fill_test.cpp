#include "passes/body_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/reference_passes.h"
#include "support/text_grid.h"

using namespace terrain;
using namespace terrain::test_support;
using namespace terrain::detail;

namespace {

// Walks the grid column by column and asks the set about each tile, so the result has a fixed
// order that does not depend on how the set stores its keys.
std::vector<Coord> visitedCoords(const reference::KeySet& visited,
                                 const reference::WideGrid& grid) {
  std::vector<Coord> out;
  for (std::int64_t x = 0; x < grid.width; ++x) {
    for (std::int64_t y = 0; y < grid.height; ++y) {
      if (visited.contains(reference::key(x, y))) out.push_back({x, y});
    }
  }
  return out;
}

// The order of expectedArea is part of the check, as it shows the breadth-first order.
// expectedVisited also contains the tiles of previouslyVisited, since a fill only adds to the set.
struct AreaCase {
  std::string name;
  std::vector<std::string_view> rows;
  Coord start;
  std::vector<Coord> previouslyVisited;
  std::vector<Coord> expectedArea;
  std::vector<Coord> expectedVisited;  // column-major order
};

// The literal flood fill that the passes are checked against must itself be right: breadth-first
// order, neighbours left, right, above, below, the other kind marked along the border.
TEST(BodyFill, ReferenceAreaIsBreadthFirstAndMarksTheBorderingOtherKind) {
  // In the rows '#' is land and '.' is water. In "two land tiles in water" the area is the 2 land
  // tiles, but 8 tiles end up visited: those 2 and the 6 water tiles that share an edge with them.
  // The grid's corners touch no land by an edge and stay unvisited.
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
    const reference::WideGrid grid = reference::widen(gridFromRows(c.rows));
    reference::KeySet visited;
    for (const Coord v : c.previouslyVisited) visited.insert(reference::key(v.X, v.Y));
    // This call also updates visited, so it has to come before the check of the set below.
    EXPECT_EQ(reference::getArea(c.start.X, c.start.Y, grid, visited), c.expectedArea);
    EXPECT_EQ(visitedCoords(visited, grid), c.expectedVisited);
  }
}

// A tile belongs to the fill while its bits under mask equal want; flip then changes those bits so
// that it no longer matches. Land goes from 0x80 to 0xC0 with its low six bits ignored. Water must
// be 0x00 in the whole byte and becomes 0x41.
constexpr FillRule unvisitedLand{.mask = 0xC0, .want = 0x80, .flip = 0x40};
constexpr FillRule unvisitedWater{.mask = 0xFF, .want = 0x00, .flip = 0x41};

// The passes' fill, started at every unvisited tile of a kind in a row-by-row scan of a range of
// rows (the whole grid, or a band of it as the banded passes fill), must find exactly the bodies
// that the literal column-by-column scan with getArea finds on those rows alone, each with its
// first tile in column order (where that scan met it), its tile count, its runs exactly when it
// is smaller than asked, and its edge runs exactly on the range's rows that border other rows.
TEST(BodyFill, FillFindsTheSameBodiesAsTheLiteralScan) {
  auto byPosition = [](Coord a, Coord b) { return columnOrderBefore(a, b); };
  const auto tilesOf = [](const std::vector<RowRun>& runs) {
    std::vector<Coord> tiles;
    for (const RowRun& run : runs) {
      for (std::int64_t k = 0; k < run.length; ++k) tiles.push_back({run.x + k, run.y});
    }
    return tiles;
  };
  std::mt19937 rng(777);
  for (int round = 0; round < 60; ++round) {
    std::uniform_int_distribution<std::int64_t> side(1, 40);
    const std::int64_t width = side(rng), height = side(rng);
    const reference::WideGrid wide = reference::randomGrid(rng, width, height, 0.5, round % 3);
    // Every third round the whole grid, else a random band of it.
    RowRange rows{0, height};
    if (round % 3 != 0) {
      std::uniform_int_distribution<std::int64_t> row(0, height - 1);
      const std::int64_t a = row(rng), b = row(rng);
      rows = {std::min(a, b), std::max(a, b) + 1};
    }
    reference::WideGrid band(width, rows.end - rows.begin);
    for (std::int64_t x = 0; x < width; ++x) {
      for (std::int64_t y = rows.begin; y < rows.end; ++y) band[x][y - rows.begin] = wide[x][y];
    }
    for (const bool land : {true, false}) {
      const FillRule rule = land ? unvisitedLand : unvisitedWater;
      const std::int64_t keepBelow = 1 + round % 30;
      std::vector<std::vector<Coord>> expected = reference::bodies(band, land ? Land : Water);
      for (auto& e : expected) {
        for (Coord& c : e) c.Y += rows.begin;
      }
      TerrainGrid grid = reference::compact(wide);
      Body body;
      std::vector<FillSeed> pending;
      std::vector<std::vector<Coord>> found;
      for (std::int64_t y = rows.begin; y < rows.end; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
          if ((at(grid, x, y) & rule.mask) != rule.want) continue;
          fillBody(grid, {x, y}, rule, keepBelow, rows, body, pending);
          std::vector<Coord> coords;
          for (std::int64_t fy = 0; fy < height; ++fy) {
            for (std::int64_t fx = 0; fx < width; ++fx) {
              // Marked by this fill: the fills before it are already in `found`.
              const bool marked = (at(grid, fx, fy) & rule.mask) == (rule.want ^ rule.flip);
              const bool earlier = std::ranges::any_of(found, [&](const auto& f) {
                return std::ranges::find(f, Coord{fx, fy}) != f.end();
              });
              if (marked && !earlier) coords.push_back({fx, fy});
            }
          }
          std::ranges::sort(coords, byPosition);
          ASSERT_EQ(body.tiles, static_cast<std::int64_t>(coords.size()));
          ASSERT_EQ(body.first, coords.front());
          std::vector<Coord> fromRuns = tilesOf(body.runs);
          std::ranges::sort(fromRuns, byPosition);
          ASSERT_EQ(fromRuns, body.tiles < keepBelow ? coords : std::vector<Coord>{});
          std::vector<Coord> onEdges;
          for (const Coord c : coords) {
            if ((c.Y == rows.begin && rows.begin > 0) || (c.Y == rows.end - 1 && rows.end < height))
              onEdges.push_back(c);
          }
          std::vector<Coord> fromEdgeRuns = tilesOf(body.edgeRuns);
          std::ranges::sort(fromEdgeRuns, byPosition);
          ASSERT_EQ(fromEdgeRuns, onEdges);
          found.push_back(coords);
        }
      }
      ASSERT_EQ(found.size(), expected.size()) << "round " << round << " land " << land;
      for (auto& e : expected) std::ranges::sort(e, byPosition);
      std::ranges::sort(expected, byPosition, [](const auto& e) { return e.front(); });
      std::ranges::sort(found, byPosition, [](const auto& f) { return f.front(); });
      ASSERT_EQ(found, expected) << "round " << round << " land " << land;
    }
  }
}

}  // namespace
