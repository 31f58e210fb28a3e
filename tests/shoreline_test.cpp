#include "passes/shoreline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "grid/terrain_grid.h"
#include "support/band_splits.h"
#include "support/grid_tiles.h"
#include "support/log_capture.h"
#include "support/reference_passes.h"
#include "support/text_grid.h"

using namespace terrain;
using namespace terrain::test_support;

namespace {

const std::vector<std::string> bothLines = {
    "Identifying shorelines",
    "Setting Water tiles magnitude = Manhattan distance from nearest land"};

void annotate(TerrainGrid& grid) {
  processShore(grid);
  processDistToLand(grid);
}

// One character per tile: '#' land, 'S' shore land, '*' shore water, and for other water its
// Magnitude as a digit.
std::vector<std::string> shoreRows(const TerrainGrid& grid) {
  std::vector<std::string> rows = rowsFromGrid(grid);
  for (std::int64_t x = 0; x < grid.width; ++x) {
    for (std::int64_t y = 0; y < grid.height; ++y) {
      char& c = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      const Terrain t = tileAt(grid, x, y);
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
  std::vector<std::string> expected;
};

TEST(Shoreline, MarksBothSidesOfTheShoreAndMeasuresThroughWater) {
  const std::vector<ShoreCase> cases = {
      {"a row", {"#..."}, {"S*12"}},
      {"corner contact is not a shore", {"##", "#."}, {"#S", "S*"}},
      {"one land tile in open water",
       {".....", ".....", "..#..", ".....", "....."},
       {"32123", "21*12", "1*S*1", "21*12", "32123"}},
      {"an enclosed lake measured from its own shore",
       {"........", ".######.", ".#....#.", ".#....#.", ".#....#.", ".######.", "........"},
       {"1******1", "*SSSSSS*", "*S****S*", "*S*11*S*", "*S****S*", "*SSSSSS*", "1******1"}},
      {"water on the edge is no shore", {"#..", "..."}, {"S*1", "*12"}},
      {"all water", {"...", "..."}, {"000", "000"}},
      {"all land", {"##", "##"}, {"##", "##"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerrainGrid grid = gridFromRows(c.rows);
    for (std::uint8_t& b : grid.tiles()) {
      if (b == tilebits::land) b = tileFromTerrain({.Type = Land, .Magnitude = 7.5});
    }
    LogCapture log;
    annotate(grid);
    EXPECT_EQ(shoreRows(grid), c.expected);
    EXPECT_EQ(log.lines(), bothLines);
    for (const std::uint8_t b : grid.tiles()) {
      const Terrain t = terrainFromTile(b);
      if (t.Type == Land) {
        EXPECT_EQ(t.Magnitude, 7.5);
      } else if (t.Shoreline) {
        EXPECT_EQ(t.Magnitude, 0);
      }
    }
  }
}

// Marks the scans leave behind (the water pass's visited step, an island scan's land mark, the
// ocean bit) must not leak into the results: the passes rewrite both fields whole, keep Ocean.
TEST(Shoreline, RewritesStaleStepsAndFlagsAndKeepsOcean) {
  TerrainGrid grid = gridFromRows({"##...", "##..."});
  at(grid, 0, 0) |= tilebits::shoreline;  // inland, with a stale flag
  at(grid, 3, 1) = 5;                     // water with a stale step
  at(grid, 4, 1) = tilebits::ocean | 1;   // ocean water with a stale step
  TerrainGrid allLand = gridFromRows({"##", "##"});
  for (std::uint8_t& b : allLand.tiles()) b |= tilebits::shoreline;
  TerrainGrid allWater = gridFromRows({"..", ".."});
  for (std::uint8_t& b : allWater.tiles()) b = tilebits::ocean | 9;
  LogCapture log;
  annotate(grid);
  annotate(allLand);
  annotate(allWater);
  EXPECT_EQ(shoreRows(grid), (std::vector<std::string>{"#S*12", "#S*12"}));
  EXPECT_TRUE(tileAt(grid, 4, 1).Ocean);
  EXPECT_FALSE(tileAt(grid, 3, 1).Ocean);
  EXPECT_EQ(shoreRows(allLand), (std::vector<std::string>{"##", "##"}));
  for (const std::uint8_t b : allWater.tiles()) EXPECT_EQ(b, tilebits::ocean);
}

// Distances saturate: 62 and more read as 62, which packs and colours like any larger distance.
TEST(Shoreline, LongDistancesSaturateAtSixtyTwo) {
  TerrainGrid grid = landGrid(70, 1);
  for (std::int64_t x = 1; x < 70; ++x) at(grid, x, 0) = tilebits::water;
  LogCapture log;
  annotate(grid);
  for (std::int64_t x = 1; x < 70; ++x) {
    EXPECT_EQ(tileAt(grid, x, 0).Magnitude, static_cast<double>(std::min<std::int64_t>(x - 1, 62)))
        << x;
  }
}

// Independent of any queue order: with land on the grid, every water tile ends at its Manhattan
// distance to the nearest land tile, minus one (62 at most); a shore flag means a neighbour of
// the other kind. And the same tiles as the literal passes (queue from the shore list).
TEST(Shoreline, MatchesManhattanDistanceAndTheLiteralPassesOnRandomGrids) {
  std::mt19937 rng(31);
  for (int round = 0; round < 60; ++round) {
    std::uniform_int_distribution<std::int64_t> side(1, round % 10 == 9 ? 160 : 30);
    const reference::WideGrid before =
        reference::randomGrid(rng, side(rng), side(rng), 0.002 + 0.007 * (round % 30), round % 3);
    TerrainGrid grid = reference::compact(before);
    LogCapture log;
    annotate(grid);
    reference::WideGrid literal = before;
    reference::shoreAndDistance(literal);
    bool anyLand = false;
    for (const Terrain& t : before.tiles) anyLand = anyLand || t.Type == Land;
    for (std::int64_t x = 0; x < grid.width; ++x) {
      for (std::int64_t y = 0; y < grid.height; ++y) {
        const Terrain t = tileAt(grid, x, y);
        ASSERT_EQ(t.Type, before[x][y].Type);
        bool touchesOther = false;
        std::int64_t nearestLand = -1;
        for (std::int64_t ox = 0; ox < grid.width; ++ox) {
          for (std::int64_t oy = 0; oy < grid.height; ++oy) {
            const TerrainType kind = before[ox][oy].Type;
            const std::int64_t d = std::abs(ox - x) + std::abs(oy - y);
            if (d == 1 && kind != t.Type) touchesOther = true;
            if (kind == Land && (nearestLand < 0 || d < nearestLand)) nearestLand = d;
          }
        }
        ASSERT_EQ(t.Shoreline, touchesOther) << "round " << round << " at " << x << "," << y;
        ASSERT_EQ(t.Shoreline, literal[x][y].Shoreline);
        if (t.Type == Land) {
          ASSERT_EQ(t.Magnitude, before[x][y].Magnitude);
        } else {
          const double want =
              anyLand ? static_cast<double>(std::min<std::int64_t>(nearestLand - 1, 62)) : 0.0;
          ASSERT_EQ(t.Magnitude, want) << "round " << round << " at " << x << "," << y;
          ASSERT_EQ(t.Magnitude, std::min(literal[x][y].Magnitude, 62.0));
        }
      }
    }
  }
}

// Split into bands of rows, on pools of several sizes: the tiles of the literal passes, whatever
// the split. Tall grids with sparse land carry distances across several bands, both ways.
TEST(Shoreline, BandsGiveTheSerialResult) {
  std::mt19937 rng(57);
  for (const auto& [width, height] : {std::pair{200, 9}, std::pair{130, 1}, std::pair{1, 40},
                                      std::pair{65, 17}, std::pair{300, 31}, std::pair{3, 150}}) {
    for (int smoothing : {0, 2}) {
      const reference::WideGrid before = reference::randomGrid(rng, width, height, 0.03, smoothing);
      reference::WideGrid literal = before;
      reference::shoreAndDistance(literal);
      for (const NamedSplit& s : bandSplits(height)) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + ", " + s.name);
        TerrainGrid grid = reference::compact(before);
        LogCapture log;
        processShore(grid, s.split);
        processDistToLand(grid, s.split);
        EXPECT_EQ(log.lines(), bothLines);
        for (std::int64_t x = 0; x < width; ++x) {
          for (std::int64_t y = 0; y < height; ++y) {
            const Terrain t = tileAt(grid, x, y);
            ASSERT_EQ(t.Shoreline, literal[x][y].Shoreline) << x << "," << y;
            ASSERT_EQ(t.Magnitude, std::min(literal[x][y].Magnitude, 62.0)) << x << "," << y;
          }
        }
      }
    }
  }
}

}  // namespace
