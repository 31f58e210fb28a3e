#include "passes/water_bodies.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "grid/terrain_grid.h"
#include "passes/small_islands.h"
#include "support/band_shapes.h"
#include "support/band_splits.h"
#include "support/grid_tiles.h"
#include "support/log_capture.h"
#include "support/reference_passes.h"
#include "support/removed_runs_check.h"
#include "support/text_grid.h"

using namespace terrain;
using namespace terrain::test_support;

namespace {

// The log lines of a run that found water, in the order they must appear. With removeSmall set the
// two removal lines are expected even when smallLakes is 0; without it smallLakes is ignored. A
// grid without water logs a different pair, which the tests spell out themselves.
std::vector<std::string> expectedLog(std::int64_t oceanSize, bool removeSmall,
                                     std::int64_t smallLakes) {
  std::vector<std::string> lines = {
      "Processing water bodies",
      "Identified ocean with " + std::to_string(oceanSize) + " water tiles"};
  if (removeSmall) {
    lines.push_back("Searching for small water bodies for removal");
    lines.push_back("Identified and removed " + std::to_string(smallLakes) +
                    " bodies of water smaller than 200 tiles");
  }
  lines.push_back("Identifying shorelines");
  lines.push_back("Setting Water tiles magnitude = Manhattan distance from nearest land");
  return lines;
}

// Rows of 'O' ocean, '.' other water, '#' land.
std::vector<std::string> oceanRows(const TerrainGrid& grid) {
  std::vector<std::string> rows = rowsFromGrid(grid);
  for (std::int64_t x = 0; x < grid.width; ++x) {
    for (std::int64_t y = 0; y < grid.height; ++y) {
      // Rows are indexed y first and grids x first, hence the swapped indices. A lake keeps its
      // '.', so a wrong Ocean flag shows up as a difference in the text.
      if (tileAt(grid, x, y).Ocean)
        rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = 'O';
    }
  }
  return rows;
}

struct WaterCase {
  std::string name;
  std::vector<std::string> rows;
  std::vector<std::string> expected;  // after the pass with removal on
  std::int64_t oceanSize;
  std::int64_t smallLakes;
};

TEST(WaterBodies, MarksTheOceanAndFillsSmallLakes) {
  // The limit is exclusive: 199 tiles are filled, 200 stay. The ocean is exempt whatever its size,
  // which is why a lone body of 8 tiles survives. With bodies of 2, 5 and 3 tiles, the 5 become
  // the ocean and the other two are filled, so smallLakes is 2. Only side neighbours connect
  // tiles.
  const std::vector<WaterCase> cases = {
      {"a lone small body is the ocean and stays", {"#....", "#...."}, {"#OOOO", "#OOOO"}, 8, 0},
      {"199 tiles go",
       {repeat('.', 250), repeat('#', 250), repeat('.', 199) + repeat('#', 51)},
       {repeat('O', 250), repeat('#', 250), repeat('#', 250)},
       250,
       1},
      {"200 tiles stay",
       {repeat('.', 250), repeat('#', 250), repeat('.', 200) + repeat('#', 50)},
       {repeat('O', 250), repeat('#', 250), repeat('.', 200) + repeat('#', 50)},
       250,
       0},
      // Column-major discovery: the lower-left body comes first and wins the tie.
      {"a tie goes to the body found first", {"#..", "###", "..#"}, {"###", "###", "OO#"}, 2, 1},
      {"the same tie mirrored", {"..#", "###", "#.."}, {"OO#", "###", "###"}, 2, 1},
      {"a larger body found later wins; the earlier small ocean is filled",
       {"..#.....#...", "############"},
       {"###OOOOO####", "############"},
       5,
       2},
      {"water touching at a corner is two bodies", {"#.", ".#"}, {"##", "O#"}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerrainGrid grid = gridFromRows({c.rows.begin(), c.rows.end()});
    // Copied before the pass runs, so that it still tells which tiles started as land.
    const TerrainGrid before = grid;
    // Old land starts at 4.5 and a filled lake gets 0, so the check below can tell the two apart.
    for (std::uint8_t& b : grid.tiles()) {
      if (b == tilebits::land) b = tileFromTerrain({.Type = Land, .Magnitude = 4.5});
    }
    LogCapture log;
    processWater(grid, true);
    EXPECT_EQ(oceanRows(grid), c.expected);
    EXPECT_EQ(log.lines(), expectedLog(c.oceanSize, true, c.smallLakes));
    // Filled lakes are the lowest land; land that was land keeps its elevation.
    for (std::int64_t x = 0; x < grid.width; ++x) {
      for (std::int64_t y = 0; y < grid.height; ++y) {
        if (tileAt(grid, x, y).Type != Land) continue;
        EXPECT_EQ(tileAt(grid, x, y).Magnitude, tileAt(before, x, y).Type == Land ? 4.5 : 0);
      }
    }
  }
}

// The enclosed 3 by 3 body has no tile on the border, yet its 9 tiles beat the bodies of 2 and 3
// tiles that do touch the left edge. Size alone decides.
TEST(WaterBodies, TheOceanNeedNotTouchTheEdge) {
  TerrainGrid grid = gridFromRows({"..#####", "###...#", "..#...#", "#.#...#", "#######"});
  LogCapture log;
  processWater(grid, true);
  EXPECT_EQ(oceanRows(grid),
            (std::vector<std::string>{"#######", "###OOO#", "###OOO#", "###OOO#", "#######"}));
  EXPECT_EQ(log.lines(), expectedLog(9, true, 2));
}

TEST(WaterBodies, WithoutRemovalEveryLakeStaysAndTheRestStillRuns) {
  TerrainGrid grid = gridFromRows({"..#...", "###...", "...#..", "..#..."});
  LogCapture log;
  processWater(grid, false);
  EXPECT_EQ(oceanRows(grid), (std::vector<std::string>{"..#OOO", "###OOO", "...#OO", "..#OOO"}));
  EXPECT_EQ(log.lines(), expectedLog(11, false, 0));
  // Shoreline is set on both sides of a coast: (0,0) is water with land below it, (2,1) is land
  // with water on its right, and (5,0) has only water beside it.
  EXPECT_TRUE(tileAt(grid, 0, 0).Shoreline);
  EXPECT_TRUE(tileAt(grid, 2, 1).Shoreline);
  EXPECT_FALSE(tileAt(grid, 5, 0).Shoreline);
  // Tile (5,0) is 3 steps from its nearest land at (2,0) and holds 2: the stored magnitude is the
  // distance less one, so water right beside land holds 0.
  EXPECT_EQ(tileAt(grid, 5, 0).Magnitude, 2);
  EXPECT_EQ(tileAt(grid, 4, 1).Magnitude, 1);
}

TEST(WaterBodies, AllLandChangesNothing) {
  TerrainGrid grid = gridFromRows({"###", "###"});
  for (std::uint8_t& b : grid.tiles()) b = tileFromTerrain({.Type = Land, .Magnitude = 2.5});
  LogCapture log;
  processWater(grid, true);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Processing water bodies",
                                                   "No water bodies found in the map"}));
  for (const std::uint8_t b : grid.tiles()) {
    const Terrain t = terrainFromTile(b);
    EXPECT_EQ(t.Type, Land);
    EXPECT_EQ(t.Magnitude, 2.5);
    EXPECT_FALSE(t.Shoreline || t.Ocean);
  }
}

TEST(WaterBodies, AllWaterIsOneOceanWithoutShore) {
  TerrainGrid grid = gridFromRows({"....", "....", "...."});
  LogCapture log;
  processWater(grid, true);
  EXPECT_EQ(log.lines(), expectedLog(12, true, 0));
  for (const std::uint8_t b : grid.tiles()) {
    const Terrain t = terrainFromTile(b);
    EXPECT_EQ(t.Type, Water);
    EXPECT_TRUE(t.Ocean);
    EXPECT_FALSE(t.Shoreline);
    EXPECT_EQ(t.Magnitude, 0);
  }
}

// Every field of every tile; the literal passes' distances read as the grid holds them (62 at
// most).
void expectSameTiles(const TerrainGrid& grid, const reference::WideGrid& expected) {
  for (std::int64_t x = 0; x < grid.width; ++x) {
    for (std::int64_t y = 0; y < grid.height; ++y) {
      const Terrain t = tileAt(grid, x, y);
      const Terrain want = expected[x][y];
      ASSERT_EQ(t.Type, want.Type) << "at " << x << "," << y;
      ASSERT_EQ(t.Ocean, want.Ocean) << "at " << x << "," << y;
      ASSERT_EQ(t.Shoreline, want.Shoreline) << "at " << x << "," << y;
      ASSERT_EQ(t.Magnitude, want.Type == Water ? std::min(want.Magnitude, 62.0) : want.Magnitude)
          << "at " << x << "," << y;
    }
  }
}

// Water bodies on `original` under every split of band_splits.h against the literal passes:
// every field of every tile, the log lines and the count, with removal on and off (with
// `islandsFirst`, after removeSmallIslands under the same split). Returns the literal passes'
// outcome and grid with removal on.
std::pair<reference::WaterOutcome, reference::WideGrid> expectTheLiteralPassesUnderEverySplit(
    const reference::WideGrid& original, bool islandsFirst, bool removeSmall) {
  reference::WideGrid expected = original;
  std::vector<std::string> expectedLines;
  if (islandsFirst && removeSmall) {
    expectedLines.push_back("Identified and removed " +
                            std::to_string(reference::removeSmallIslands(expected)) +
                            " islands smaller than 30 tiles");
  }
  const reference::WaterOutcome outcome = reference::processWater(expected, removeSmall);
  const std::vector<std::string> waterLines =
      outcome.oceanSize == 0
          ? std::vector<std::string>{"Processing water bodies", "No water bodies found in the map"}
          : expectedLog(outcome.oceanSize, removeSmall, outcome.smallLakes);
  expectedLines.insert(expectedLines.end(), waterLines.begin(), waterLines.end());
  for (const NamedSplit& s : bandSplits(original.height)) {
    SCOPED_TRACE(s.name + (removeSmall ? "" : ", removal off"));
    TerrainGrid grid = reference::compact(original);
    LogCapture log;
    if (islandsFirst) removeSmallIslands(grid, removeSmall, s.split);
    EXPECT_EQ(processWater(grid, removeSmall, s.split), outcome.smallLakes);
    expectSameTiles(grid, expected);
    EXPECT_EQ(log.lines(), expectedLines);
    if (::testing::Test::HasFailure()) break;
  }
  return {outcome, expected};
}

// Both cleaning passes and the annotation against the literal versions (list of every body,
// exchange sort), on grids with bodies of every size around both thresholds.
TEST(WaterBodies, MatchesTheLiteralPassesOnRandomGrids) {
  std::mt19937 rng(99);
  std::int64_t lakesRemoved = 0, lakesKept = 0;
  for (int round = 0; round < 60 && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::uniform_int_distribution<std::int64_t> side(1, 80);
    const bool removeSmall = round % 4 != 3;
    const reference::WideGrid original =
        reference::randomGrid(rng, side(rng), side(rng), 0.35 + 0.005 * round, round % 4);
    const auto [outcome, expected] =
        expectTheLiteralPassesUnderEverySplit(original, true, removeSmall);
    lakesRemoved += outcome.smallLakes;
    for (const auto& body : reference::bodies(expected, Water)) {
      lakesKept += !expected[body[0].X][body[0].Y].Ocean && body.size() >= 200;
    }
  }
  EXPECT_GT(lakesRemoved, 0);
  EXPECT_GT(lakesKept, 0);
}

// What the pass records of the lakes it fills, under every split: lakes cut by band edges keep
// one number.
TEST(WaterBodies, RecordsTheRunsOfFilledLakes) {
  expectRecordedRunsUnderEverySplit(0.6, [](TerrainGrid& grid, Split split, RemovedRuns& runs) {
    return processWater(grid, true, split, &runs);
  });
}

// Many equal bodies, the largest several times over, in shuffled places: the ocean must be the
// first of the largest, and every other small one must go; bodies down columns are cut by bands.
TEST(WaterBodies, OceanTieAmongManyBodiesMatchesTheExchangeSort) {
  std::mt19937 rng(5);
  for (int round = 0; round < 30 && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Bodies down columns, or (every other round) along rows, where the row-by-row scan meets
    // them in another order than the column-by-column one.
    const bool alongRows = round % 2 == 1;
    const std::int64_t across = 41, along = 9;
    reference::WideGrid original(alongRows ? along : across, alongRows ? across : along);
    std::uniform_int_distribution<int> length(1, 7);
    for (std::int64_t a = 1; a < across; a += 2) {
      for (std::int64_t b = 1; b + 1 < along;) {
        const int run = std::min<int>(length(rng), static_cast<int>(along - 1 - b));
        for (int k = 0; k < run; ++k) {
          (alongRows ? original[b + k][a] : original[a][b + k]).Type = Water;
        }
        b += run + 1;
      }
    }
    expectTheLiteralPassesUnderEverySplit(original, false, true);
  }
}

// Water bodies whose parts in a band join only through other bands: ties for the ocean between
// bodies found in different bands, lakes at the threshold cut by edges, lakes and oceans that
// cross every row. Each under every split, with removal on and off.
TEST(WaterBodies, BandsJoinBodiesAcrossTheirEdges) {
  using namespace shapes;
  struct Case {
    std::string name;
    std::vector<std::pair<Path, std::int64_t>> bodies;  // a path and how much of it (-1: all)
  };
  // A U of 144 or 216 tiles (arms 2 or 3 wide, 34 tall, 4 apart) joined only in its lowest rows.
  const Path smallU = uShape({1, 2}, 2, 34, 4), largeU = uShape({1, 2}, 3, 34, 4);
  const Path smallURight = uShape({30, 2}, 2, 34, 4), largeURight = uShape({30, 2}, 3, 34, 4);
  const auto size = [](const Path& p) { return static_cast<std::int64_t>(p.size()); };
  const std::vector<Case> cases = {
      {"a U ties a block higher up and to its right: the U is the ocean, the block goes",
       {{smallU, -1}, {block({20, 0}, 20, size(smallU)), -1}}},
      {"the same with 216 tiles: the block stays as a lake",
       {{largeU, -1}, {block({20, 0}, 20, size(largeU)), -1}}},
      {"a block low down and to the left ties a U: the block is the ocean",
       {{block({1, 25}, 10, size(smallURight)), -1}, {smallURight, -1}}},
      {"the same with 216 tiles", {{block({1, 25}, 15, size(largeURight)), -1}, {largeURight, -1}}},
      {"a J, its first tile by columns in its lowest rows, ties a block between its columns: the J "
       "is the ocean",
       {{block({20, 0}, 2, 62), -1}, {block({5, 31}, 17, 34), -1}, {block({10, 0}, 8, 96), -1}}},
      {"two bodies tie at the same least column: the upper one is the ocean",
       {{block({2, 0}, 8, 120), -1}, {block({2, 20}, 8, 120), -1}, {block({20, 3}, 5, 119), -1}}},
      {"serpentine lakes of 250 and 199 tiles crossing every row beside a larger ocean",
       {{serpentine({1, 0}, 12, 40), 250},
        {serpentine({15, 0}, 12, 40), 199},
        {block({40, 0}, 18, 400), -1}}},
      {"lakes of 199 and 200 tiles cut by edges beside a larger ocean",
       {{block({1, 3}, 7, 199), -1}, {block({10, 3}, 7, 200), -1}, {block({20, 0}, 30, 600), -1}}},
      {"a spiral ocean ties a block to its right",
       {{spiral({1, 1}, 35), -1}, {block({38, 1}, 21, size(spiral({1, 1}, 35))), -1}}},
      {"an upside-down U ocean, joined only in its top rows, and a lake one tile smaller",
       {{uShape({1, 2}, 3, 34, 4, true), -1}, {block({20, 5}, 20, size(largeU) - 1), -1}}},
      // Under two bands (rows 0-19 and 20-39) and three (0-13, 14-26, 27-39) each lake lies in
      // one band and reaches the edge row, land across the edge: a part that joins nothing.
      {"lakes of 199 and 200 tiles ending on the edge of two bands, from above and below",
       {{block({1, 0}, 10, 199), -1},
        {block({12, 20}, 10, 199), -1},
        {block({23, 0}, 10, 200), -1},
        {block({34, 20}, 10, 200), -1},
        {block({45, 0}, 14, 560), -1}}},
      {"lakes of 199 tiles ending on the edges of three bands",
       {{block({1, 0}, 15, 199), -1},
        {block({17, 27}, 16, 199), -1},
        {block({40, 0}, 18, 720), -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reference::WideGrid original(60, 40);
    for (const auto& [path, tiles] : c.bodies) paint(original, path, Water, tiles);
    for (const bool removeSmall : {true, false})
      expectTheLiteralPassesUnderEverySplit(original, false, removeSmall);
  }
}

}  // namespace
