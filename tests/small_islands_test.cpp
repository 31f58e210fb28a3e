/*
 * Checks removeSmallIslands in two ways: on small text maps whose result is written out by hand,
 * and on random grids and drawn shapes against a literal reference pass. The hand-made cases pin
 * the threshold, the log line, the off switch and the effect on the water pass that follows. The
 * comparisons share one helper, which repeats the pass on a fresh copy of the same grid for each
 * way of cutting it into bands. A LogCapture is made before the pass runs, so that what it logs
 * can be compared too.
 */
#include "passes/small_islands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "grid/terrain_grid.h"
#include "passes/water_bodies.h"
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

// The wording is compared exactly, and it is expected for a count of 0 as well: an enabled pass
// that removes nothing still logs.
std::string removedLine(int count) {
  return "Identified and removed " + std::to_string(count) + " islands smaller than 30 tiles";
}

struct IslandCase {
  std::string name;
  std::vector<std::string> rows;
  std::vector<std::string> expected;
  int removed;
};

TEST(SmallIslands, RemovesBodiesBelowThirtyTiles) {
  // In the bent body, 20 tiles in columns 0-19 meet 10 in columns 12-21 of the next row, so
  // neither row reaches 30 alone but the body does. The diagonal chain gives 4 because tiles that
  // touch only at a corner are not joined.
  const std::vector<IslandCase> cases = {
      {"29 tiles go", {repeat('#', 29) + "."}, {repeat('.', 30)}, 1},
      {"30 tiles stay", {repeat('#', 30) + "."}, {repeat('#', 30) + "."}, 0},
      {"a body bent over two rows counts all its tiles",
       {repeat('#', 20) + "..", repeat('.', 12) + repeat('#', 10)},
       {repeat('#', 20) + "..", repeat('.', 12) + repeat('#', 10)},
       0},
      {"a diagonal chain is one body per tile",
       {"#...", ".#..", "..#.", "...#"},
       {"....", "....", "....", "...."},
       4},
      {"the count is of bodies: 5, 10 and 29 tiles",
       {"#####." + repeat('#', 10) + "." + repeat('#', 29)},
       {repeat('.', 46)},
       3},
      {"sole land on the map, touching every edge", {"####", "####"}, {"....", "...."}, 1},
      {"no land", {"...", "..."}, {"...", "..."}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerrainGrid grid = gridFromRows({c.rows.begin(), c.rows.end()});
    LogCapture log;
    removeSmallIslands(grid, true);
    EXPECT_EQ(rowsFromGrid(grid), c.expected);
    // Comparing the whole list also fails the case if the pass logs a second line.
    EXPECT_EQ(log.lines(), std::vector<std::string>{removedLine(c.removed)});
  }
}

TEST(SmallIslands, RemovedTilesBecomePlainWaterAndOthersKeepTheirElevation) {
  // The 2 x 2 corner is removed, while the lower five rows of 6 make exactly 30 tiles and stay.
  // The water row between keeps them two bodies.
  TerrainGrid grid = gridFromRows({"##....", "##....", "......", repeat('#', 6), repeat('#', 6),
                                   repeat('#', 6), repeat('#', 6), repeat('#', 6)});
  for (std::uint8_t& b : grid.tiles()) {
    // Both islands get a height, so a removed tile that kept its old magnitude would show up
    // below.
    if (b == tilebits::land) b = tileFromTerrain({.Type = Land, .Magnitude = 12.5});
  }
  LogCapture log;
  removeSmallIslands(grid, true);
  for (std::int64_t x = 0; x < grid.width; ++x) {
    for (std::int64_t y = 0; y < grid.height; ++y) {
      const Terrain t = tileAt(grid, x, y);
      EXPECT_EQ(t.Type, y >= 3 ? Land : Water) << x << "," << y;
      EXPECT_EQ(t.Magnitude, y >= 3 ? 12.5 : 0) << x << "," << y;
      // Also holds for the land in row 3, which lies beside water: this pass must not mark shores.
      EXPECT_FALSE(t.Shoreline);
      EXPECT_FALSE(t.Ocean);
    }
  }
}

TEST(SmallIslands, DisabledLeavesTheGridAndTheLogAlone) {
  // Both islands are single tiles, which an enabled pass would remove.
  TerrainGrid grid = gridFromRows({"#..", "...", "..#"});
  setTileAt(grid, 0, 0, {.Type = Land, .Magnitude = 3});
  const TerrainGrid before = grid;
  LogCapture log;
  EXPECT_EQ(removeSmallIslands(grid, false), 0);
  EXPECT_TRUE(std::ranges::equal(grid.tiles(), before.tiles()));
  // Not even the line with a count of 0 is expected here.
  EXPECT_TRUE(log.lines().empty());
}

// The wall between the two halves is a small island: once it goes, the water pass sees one body.
TEST(SmallIslands, RemovingASeparatingIslandJoinsTheWaterOnEitherSide) {
  // The wall in column 2 has 4 tiles, with 8 water tiles to its left and 12 to its right. Removed,
  // it gives 8 + 4 + 12 = 24; kept, the larger side of 12 is the ocean.
  const std::vector<std::string_view> rows = {"..#...", "..#...", "..#...", "..#..."};
  for (const bool removeSmall : {true, false}) {
    TerrainGrid grid = gridFromRows(rows);
    LogCapture log;
    removeSmallIslands(grid, removeSmall);
    processWater(grid, removeSmall);
    const std::string ocean = removeSmall ? "Identified ocean with 24 water tiles"
                                          : "Identified ocean with 12 water tiles";
    // Searches the log instead of comparing it whole, since it holds the lines of both passes.
    EXPECT_NE(std::find(log.lines().begin(), log.lines().end(), ocean), log.lines().end())
        << "removeSmall " << removeSmall;
  }
}

// The pass on `original` under every split of band_splits.h against the literal pass: every field
// of every tile, through the bytes (the pass leaves no mark behind), the log line and the count.
// Returns the literal pass's grid.
reference::WideGrid expectTheLiteralPassUnderEverySplit(const reference::WideGrid& original) {
  // The reference pass changes its argument, and `original` must stay untouched as the start of
  // each split.
  reference::WideGrid expected = original;
  const std::int64_t removed = reference::removeSmallIslands(expected);
  const TerrainGrid want = reference::compact(expected);
  for (const NamedSplit& s : bandSplits(original.height)) {
    SCOPED_TRACE(s.name);
    TerrainGrid grid = reference::compact(original);
    LogCapture log;
    EXPECT_EQ(removeSmallIslands(grid, true, s.split), removed);
    // Compared as text first because a mismatch prints readable rows, while the byte comparison
    // only says false.
    EXPECT_EQ(rowsFromGrid(grid), rowsFromGrid(want));
    EXPECT_TRUE(std::ranges::equal(grid.tiles(), want.tiles()));
    EXPECT_EQ(log.lines(), std::vector<std::string>{removedLine(static_cast<int>(removed))});
    // One failing split is enough output. HasFailure covers the whole test so far, so an earlier
    // failure also ends the loop after its first split.
    if (::testing::Test::HasFailure()) break;
  }
  return expected;
}

TEST(SmallIslands, MatchesTheLiteralPassOnRandomGrids) {
  // The fixed seed repeats the same draws from run to run, so a failing round can be found again
  // by its number.
  std::mt19937 rng(2024);
  std::int64_t removedTotal = 0, landKept = 0;
  for (int round = 0; round < 40 && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::uniform_int_distribution<std::int64_t> side(1, 60);
    // Sides run from 1 to 60, so single rows and columns can occur. The fourth argument climbs
    // from 0.3 to 0.69 over the 40 rounds and the last cycles through 1, 2 and 3.
    const reference::WideGrid original =
        reference::randomGrid(rng, side(rng), side(rng), 0.3 + 0.01 * round, 1 + round % 3);
    const reference::WideGrid expected = expectTheLiteralPassUnderEverySplit(original);
    for (std::size_t i = 0; i < original.tiles.size(); ++i) {
      removedTotal += original.tiles[i].Type == Land && expected.tiles[i].Type == Water;
      landKept += expected.tiles[i].Type == Land;
    }
  }
  // Guards against an empty success: agreement would prove little if no round removed land or none
  // kept any.
  EXPECT_GT(removedTotal, 0);
  EXPECT_GT(landKept, 0);
}

// What the pass records of the islands it removes, under every split: bodies cut by band edges
// keep one number.
TEST(SmallIslands, RecordsTheRunsOfRemovedBodies) {
  expectRecordedRunsUnderEverySplit(0.4, [](TerrainGrid& grid, Split split, RemovedRuns& runs) {
    return removeSmallIslands(grid, true, split, &runs);
  });
}

// Islands whose parts in a band join only through other bands, at and around the threshold: each
// under every split, so that one body is cut at many edges, in every place.
TEST(SmallIslands, BandsJoinBodiesAcrossTheirEdges) {
  using namespace shapes;
  struct Case {
    std::string name;
    std::vector<std::pair<Path, std::int64_t>> islands;  // a path and how much of it (-1: all)
  };
  // Sizes follow from the shapes: a spiral of side 7 has legs 7+6+6+4+4+2+2 = 31, and a U one tile
  // wide, 14 tall with gap 1 has 2 x 13 + 3 = 29. Cutting a path short leaves one body, which is
  // how 31 and 49 become 29.
  const std::vector<Case> cases = {
      {"serpentines of 29 and 30 tiles over 20 rows",
       {{serpentine({1, 1}, 2, 40), 29}, {serpentine({5, 1}, 2, 40), 30}}},
      {"columns of 29 and 30 tiles", {{block({1, 1}, 1, 29), -1}, {block({3, 0}, 1, 30), -1}}},
      {"spirals of 31 and 49 tiles, and cut to 29: two arms joined by the bottom leg",
       {{spiral({1, 1}, 7), -1},
        {spiral({10, 1}, 9), -1},
        {spiral({1, 12}, 9), 29},
        {spiral({12, 12}, 7), 29}}},
      {"U shapes of 27, 29 and 31 tiles joined only in their lowest row, and upside down",
       {{uShape({1, 1}, 1, 12, 3), -1},
        {uShape({7, 1}, 1, 14, 1), -1},
        {uShape({11, 1}, 1, 15, 1), -1},
        {uShape({15, 2}, 1, 15, 1, true), -1},
        {uShape({19, 2}, 1, 14, 1, true), -1}}},
      {"a U joined low down beside a spiral, both kept",
       {{uShape({1, 3}, 2, 20, 2), -1}, {spiral({9, 3}, 11), -1}}},
      // Under two bands (rows 0-16 and 17-33) and three (0-11, 12-22, 23-33) each island lies in
      // one band and reaches the edge row, water across the edge: a part that joins nothing.
      {"islands of 29 and 30 tiles ending on the edges of two and three bands, from above and "
       "below",
       {{block({1, 2}, 2, 29), -1},
        {block({4, 17}, 2, 29), -1},
        {block({7, 2}, 2, 30), -1},
        {block({10, 17}, 2, 30), -1},
        {block({13, 2}, 3, 29), -1},
        {block({17, 23}, 3, 29), -1},
        {block({21, 2}, 3, 30), -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New shapes must fit 24 columns and 34 rows; the block at column 21, 3 wide, already uses the
    // last column. The band rows named above depend on the height of 34.
    reference::WideGrid original(24, 34);
    for (Terrain& t : original.tiles) t.Type = Water;
    for (const auto& [path, tiles] : c.islands) paint(original, path, Land, tiles);
    expectTheLiteralPassUnderEverySplit(original);
  }
}

}  // namespace
