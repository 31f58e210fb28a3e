#include "passes/mini_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "grid/terrain_grid.h"
#include "support/band_splits.h"
#include "support/grid_tiles.h"
#include "support/mini_map_grid.h"
#include "support/text_grid.h"

using namespace terrain;
using namespace terrain::test_support;

namespace {

bool sameGrid(const TerrainGrid& a, const TerrainGrid& b) {
  return a.width == b.width && a.height == b.height && std::ranges::equal(a.tiles(), b.tiles());
}

// Gives every tile of a small grid its own byte (keeping its kind), so a copied tile can be
// traced back.
void markTiles(TerrainGrid& grid) {
  for (std::int64_t x = 0; x < grid.width; ++x) {
    for (std::int64_t y = 0; y < grid.height; ++y) {
      const auto id = static_cast<std::uint8_t>(1 + x + grid.width * y);
      std::uint8_t& tile = at(grid, x, y);
      tile = static_cast<std::uint8_t>((tile & tilebits::land) | (x % 2 == 1 ? 0x40 : 0) | id);
    }
  }
}

// The straightforward scan the mini map must agree with: every tile of a block, column by
// column, overwrites its mini tile unless that is already water.
TerrainGrid referenceMiniMap(const TerrainGrid& tm) {
  TerrainGrid mini = landGrid(tm.width / 2, tm.height / 2);
  for (std::int64_t x = 0; x < tm.width; ++x) {
    for (std::int64_t y = 0; y < tm.height; ++y) {
      if (x / 2 >= mini.width || y / 2 >= mini.height) continue;
      if (tileAt(mini, x / 2, y / 2).Type != Water) at(mini, x / 2, y / 2) = at(tm, x, y);
    }
  }
  return mini;
}

struct BlockCase {
  const char* name;
  std::vector<std::string_view> rows;  // top row, bottom row
  Coord source;                        // the full tile the mini tile must copy
};

TEST(MiniMap, BlockCopiesFirstWaterTileElseBottomRight) {
  const std::vector<BlockCase> cases = {
      {"all land", {"##", "##"}, {1, 1}},
      {"all water", {"..", ".."}, {0, 0}},
      {"top-left water", {".#", "##"}, {0, 0}},
      {"bottom-left water", {"##", ".#"}, {0, 1}},
      {"top-right water", {"#.", "##"}, {1, 0}},
      {"bottom-right water", {"##", "#."}, {1, 1}},
      {"top-right and bottom-left water", {"#.", ".#"}, {0, 1}},
      {"right column water", {"#.", "#."}, {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerrainGrid grid = gridFromRows(c.rows);
    markTiles(grid);
    const TerrainGrid mini = createMiniMap(grid);
    ASSERT_EQ(mini.width, 1);
    ASSERT_EQ(mini.height, 1);
    EXPECT_EQ(at(mini, 0, 0), at(grid, c.source.X, c.source.Y))
        << "want the tile (" << c.source.X << ", " << c.source.Y << ")";
  }
}

TEST(MiniMap, FourByTwoExample) {
  TerrainGrid grid = gridFromRows({
      "##.#",
      "#.##",
  });
  markTiles(grid);
  const TerrainGrid mini = createMiniMap(grid);
  ASSERT_EQ(mini.width, 2);
  ASSERT_EQ(mini.height, 1);
  EXPECT_EQ(rowsFromGrid(mini), (std::vector<std::string>{".."}));
  EXPECT_EQ(at(mini, 0, 0), at(grid, 1, 1));
  EXPECT_EQ(at(mini, 1, 0), at(grid, 2, 0));
}

TEST(MiniMap, OddLastColumnAndRowAreIgnored) {
  // The same 4x2 blocks, once with a last column and row of land, once of water.
  const TerrainGrid landEdge = gridFromRows({
      "##.##",
      "#.###",
      "#####",
  });
  const TerrainGrid waterEdge = gridFromRows({
      "##.#.",
      "#.##.",
      ".....",
  });
  const TerrainGrid fromLand = createMiniMap(landEdge);
  const TerrainGrid fromWater = createMiniMap(waterEdge);
  ASSERT_EQ(fromLand.width, 2);
  ASSERT_EQ(fromLand.height, 1);
  EXPECT_EQ(rowsFromGrid(fromLand), (std::vector<std::string>{".."}));
  EXPECT_TRUE(sameGrid(fromLand, fromWater));
}

TEST(MiniMap, MatchesTheTileByTileScanAndLeavesTheGridAlone) {
  std::mt19937 random(7);
  for (const auto& [width, height] :
       {std::pair{37, 23}, std::pair{2, 2}, std::pair{1, 6}, std::pair{6, 1}, std::pair{64, 48}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    TerrainGrid grid = landGrid(width, height);
    for (std::uint8_t& tile : grid.tiles()) {
      // Every flag and value bit at random; a third of the tiles water.
      tile =
          static_cast<std::uint8_t>((random() % 3 == 0 ? 0 : tilebits::land) | (random() & 0x7F));
    }
    const TerrainGrid before = grid;

    const TerrainGrid mini = createMiniMap(grid);

    EXPECT_EQ(mini.width, width / 2);
    EXPECT_EQ(mini.height, height / 2);
    EXPECT_TRUE(sameGrid(mini, referenceMiniMap(grid)));
    EXPECT_TRUE(sameGrid(grid, before));
  }
}

// By bands of mini rows, on pools of several sizes: the literal scan's grid, whatever the split.
TEST(MiniMap, BandsGiveTheSerialResult) {
  std::mt19937 random(11);
  for (const auto& [width, height] : {std::pair{37, 23}, std::pair{90, 2}, std::pair{5, 41}}) {
    TerrainGrid grid = landGrid(width, height);
    for (std::uint8_t& tile : grid.tiles())
      tile =
          static_cast<std::uint8_t>((random() % 3 == 0 ? 0 : tilebits::land) | (random() & 0x7F));
    const TerrainGrid want = referenceMiniMap(grid);
    for (const NamedSplit& s : bandSplits(height / 2)) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + ", " + s.name);
      EXPECT_TRUE(sameGrid(createMiniMap(grid, s.split), want));
    }
  }
}

}  // namespace
