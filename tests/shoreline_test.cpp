#include "passes/shoreline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/logger.h"
#include "reference_passes.h"
#include "text_grid.h"

namespace {

// The two ways to annotate a grid: through the Coord-based passes (distances measured by a
// queue from the returned list), and through the index-based ones that processWater runs.
using Annotate = void (*)(TerrainGrid&, std::vector<Coord>*);

void annotateWithCoords(TerrainGrid& grid, std::vector<Coord>* shoreWaters) {
  const std::vector<Coord> shore = processShore(grid);
  if (shoreWaters != nullptr) *shoreWaters = shore;
  processDistToLand(shore, grid);
}

void annotateWithIndices(TerrainGrid& grid, std::vector<Coord>* shoreWaters) {
  const auto shore = markShorelines(grid);
  if (shoreWaters != nullptr) {
    shoreWaters->clear();
    for (const TileIndex i : shore) {
      shoreWaters->push_back({i / grid.height, i % grid.height});
    }
  }
  measureDistToLand(shore, grid);
}

const Annotate annotations[] = {annotateWithCoords, annotateWithIndices};

struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() { setLogCapture(&lines); }
  ~LogCapture() { setLogCapture(nullptr); }
};

// One character per tile: '#' land, 'S' shore land, '*' shore water, and for other water its
// Magnitude as a digit.
std::vector<std::string> shoreRows(const TerrainGrid& grid) {
  std::vector<std::string> rows = rowsFromGrid(grid);
  for (std::int64_t x = 0; x < grid.width; ++x) {
    for (std::int64_t y = 0; y < grid.height; ++y) {
      char& c = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      const Terrain t = grid[x][y];
      if (t.Type == Land) {
        c = t.Shoreline ? 'S' : '#';
      } else {
        c = t.Shoreline ? '*' : static_cast<char>('0' + static_cast<int>(t.Magnitude));
      }
    }
  }
  return rows;
}

struct ShoreCase {
  std::string name;
  std::vector<std::string_view> rows;
  std::optional<std::vector<Coord>> shorelineWaters;
  std::vector<std::string> expected;
};

TEST(ShorelineTest, MarksBothSidesOfTheShoreAndMeasuresThroughWater) {
  const std::vector<ShoreCase> cases = {
      {"a row", {"#..."}, std::vector<Coord>{{1, 0}}, {"S*12"}},
      {"corner contact is not a shore", {"##", "#."}, std::vector<Coord>{{1, 1}}, {"#S", "S*"}},
      {"one land tile in open water",
       {".....", ".....", "..#..", ".....", "....."},
       std::vector<Coord>{{1, 2}, {2, 1}, {2, 3}, {3, 2}},
       {"32123", "21*12", "1*S*1", "21*12", "32123"}},
      {"an enclosed lake measured from its own shore",
       {"........", ".######.", ".#....#.", ".#....#.", ".#....#.", ".######.", "........"},
       std::nullopt,
       {"1******1", "*SSSSSS*", "*S****S*", "*S*11*S*", "*S****S*", "*SSSSSS*", "1******1"}},
      {"all water", {"...", "..."}, std::vector<Coord>{}, {"000", "000"}},
      {"all land", {"##", "##"}, std::vector<Coord>{}, {"##", "##"}},
  };
  for (const auto& c : cases) {
    for (const Annotate annotate : annotations) {
      SCOPED_TRACE(c.name + (annotate == annotateWithCoords ? " (Coord)" : " (index)"));
      TerrainGrid grid = gridFromRows(c.rows);
      for (Terrain& t : grid.tiles) t.Magnitude = t.Type == Land ? 7.5 : 0;
      LogCapture log;
      std::vector<Coord> shore;
      annotate(grid, &shore);
      if (c.shorelineWaters) {
        EXPECT_EQ(shore, *c.shorelineWaters);
      }
      EXPECT_EQ(shoreRows(grid), c.expected);
      EXPECT_EQ(log.lines,
                (std::vector<std::string>{
                    "Identifying shorelines",
                    "Setting Water tiles magnitude = Manhattan distance from nearest land"}));
      for (const Terrain& t : grid.tiles) {
        if (t.Type == Land) {
          EXPECT_EQ(t.Magnitude, 7.5);
        } else if (t.Shoreline) {
          EXPECT_EQ(t.Magnitude, 0);
        }
      }
    }
  }
}

// Independent of any queue order: with land on the grid, every water tile ends at its Manhattan
// distance to the nearest land tile, minus one; a shore flag means a neighbour of the other kind.
TEST(ShorelineTest, DistanceIsManhattanToNearestLandLessOneOnRandomGrids) {
  std::mt19937 rng(31);
  for (int round = 0; round < 60; ++round) {
    std::uniform_int_distribution<std::int64_t> side(1, 30);
    TerrainGrid grid =
        reference::randomGrid(rng, side(rng), side(rng), 0.02 + 0.007 * round, round % 3);
    for (Terrain& t : grid.tiles) t.Magnitude = t.Type == Land ? t.Magnitude : 0;
    const TerrainGrid before = grid;
    LogCapture log;
    annotations[round % 2](grid, nullptr);
    bool anyLand = false;
    for (const Terrain& t : grid.tiles) anyLand = anyLand || t.Type == Land;
    for (std::int64_t x = 0; x < grid.width; ++x) {
      for (std::int64_t y = 0; y < grid.height; ++y) {
        const Terrain t = grid[x][y];
        ASSERT_EQ(t.Type, before[x][y].Type);
        bool touchesOther = false;
        std::int64_t nearestLand = -1;
        for (std::int64_t ox = 0; ox < grid.width; ++ox) {
          for (std::int64_t oy = 0; oy < grid.height; ++oy) {
            const TerrainType kind = grid[ox][oy].Type;
            const std::int64_t d = std::abs(ox - x) + std::abs(oy - y);
            if (d == 1 && kind != t.Type) touchesOther = true;
            if (kind == Land && (nearestLand < 0 || d < nearestLand)) nearestLand = d;
          }
        }
        ASSERT_EQ(t.Shoreline, touchesOther) << "round " << round << " at " << x << "," << y;
        if (t.Type == Land) {
          ASSERT_EQ(t.Magnitude, before[x][y].Magnitude);
        } else {
          ASSERT_EQ(t.Magnitude, anyLand ? static_cast<double>(nearestLand - 1) : 0.0)
              << "round " << round << " at " << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
