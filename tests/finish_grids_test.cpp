#include "pipeline/finish_grids.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "encode/pack_terrain.h"
#include "encode/thumbnail_raster.h"
#include "grid/terrain_grid.h"
#include "passes/mini_map.h"
#include "support/band_splits.h"
#include "support/grid_tiles.h"
#include "support/log_capture.h"
#include "support/mini_map_grid.h"

using namespace terrain;
using namespace terrain::test_support;

namespace {

// Every byte value, land and water, flags and steps, so that each table entry can show up.
TerrainGrid randomGrid(std::int64_t width, std::int64_t height, std::mt19937& random) {
  TerrainGrid grid = landGrid(width, height);
  for (std::uint8_t& tile : grid.tiles()) tile = static_cast<std::uint8_t>(random());
  return grid;
}

std::vector<std::uint8_t> bytesOf(const ByteBuffer& buffer) {
  return {buffer.begin(), buffer.end()};
}

struct Results {
  std::vector<std::uint8_t> map;
  std::vector<std::uint8_t> miniMap;
  std::int64_t thumbWidth = 0;
  std::int64_t thumbHeight = 0;
  std::vector<std::uint8_t> thumb;
  std::vector<std::string> log;
};

// The four passes one after the other, as the pipeline ran them before they shared a sweep.
Results separatePasses(const TerrainGrid& grid, double quality) {
  LogCapture log;
  TerrainGrid full = grid;
  TerrainGrid mini = createMiniMap(full);
  const ThumbnailRaster thumb = createMapThumbnail(mini, quality);
  const ByteBuffer map = packTerrain(std::move(full));
  const ByteBuffer miniMap = packTerrain(std::move(mini));
  return {bytesOf(map), bytesOf(miniMap),      thumb.width,
          thumb.height, bytesOf(thumb.pixels), log.lines()};
}

Results oneSweep(const TerrainGrid& grid, double quality, Split split = {}) {
  LogCapture log;
  TerrainGrid full = grid;
  const FinishedGrids finished = finishGrids(std::move(full), quality, split);
  EXPECT_EQ(full.width * full.height, 0) << "the grid is handed over";
  return {bytesOf(finished.Map), bytesOf(finished.MiniMap),      finished.Thumb.width,
          finished.Thumb.height, bytesOf(finished.Thumb.pixels), log.lines()};
}

void expectSame(const Results& got, const Results& want) {
  EXPECT_EQ(got.map, want.map);
  EXPECT_EQ(got.miniMap, want.miniMap);
  EXPECT_EQ(got.thumbWidth, want.thumbWidth);
  EXPECT_EQ(got.thumbHeight, want.thumbHeight);
  EXPECT_EQ(got.thumb, want.thumb);
  EXPECT_EQ(got.log, want.log);
}

// Odd sides leave a last column and row out of the mini grid but not out of the packed grid; a
// quality other than the pipeline's samples mini rows unevenly, or every one of them.
TEST(FinishGrids, GivesWhatTheSeparatePassesGive) {
  std::mt19937 random(5);
  for (const auto& [width, height] :
       {std::pair{2, 2}, std::pair{3, 3}, std::pair{2, 7}, std::pair{9, 2}, std::pair{37, 23},
        std::pair{64, 48}, std::pair{5, 41}}) {
    const TerrainGrid grid = randomGrid(width, height, random);
    for (const double quality : {thumbnailScale, 1.0, 0.3}) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " at " +
                   std::to_string(quality));
      expectSame(oneSweep(grid, quality), separatePasses(grid, quality));
    }
  }
}

// By bands of mini rows on pools of several sizes, with an odd last row for the last band.
TEST(FinishGrids, BandsGiveTheSerialResult) {
  std::mt19937 random(9);
  for (const auto& [width, height] : {std::pair{37, 23}, std::pair{90, 2}, std::pair{6, 41}}) {
    const TerrainGrid grid = randomGrid(width, height, random);
    const Results want = separatePasses(grid, thumbnailScale);
    for (const NamedSplit& s : bandSplits(height / 2)) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + ", " + s.name);
      expectSame(oneSweep(grid, thumbnailScale, s.split), want);
    }
  }
}

}  // namespace
