/*
 * Checks the colour given to one tile, then the thumbnails built from whole grids. The palette
 * test compares getThumbnailColor with fixed values; the later tests use that function as their
 * reference and look at which tile createMapThumbnail samples for each pixel. At scale 0.5, pixel
 * (x, y) shows tile (2x, 2y). The last test repeats this with the work split in different ways.
 */
#include "encode/thumbnail_raster.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid/terrain_grid.h"
#include "support/band_splits.h"
#include "support/grid_tiles.h"
#include "support/log_capture.h"
#include "support/text_grid.h"
#include "terrain_gen.h"

using namespace terrain;
using namespace terrain::test_support;

namespace {

std::string describe(RGBA c) {
  return fmt::format("({}, {}, {}, {})", c.R, c.G, c.B, c.A);
}

// Pixels are four bytes each, row by row: in a raster 4 wide, pixel (1, 2) starts at 4 * (1 + 4 *
// 2) = 36. The caller must keep x and y within the raster.
RGBA pixelAt(const ThumbnailRaster& raster, std::int64_t x, std::int64_t y) {
  const auto offset = static_cast<std::size_t>(4 * (x + raster.width * y));
  return {raster.pixels[offset], raster.pixels[offset + 1], raster.pixels[offset + 2],
          raster.pixels[offset + 3]};
}

struct ColourCase {
  const char* name;
  Terrain tile;
  RGBA colour;
};

Terrain water(double m, bool shoreline = false) {
  return {Water, shoreline, m, false};
}
Terrain land(double m, bool shoreline = false) {
  return {Land, shoreline, m, false};
}

TEST(ThumbnailRaster, GetThumbnailColorPalette) {
  // Water darkens by one level for every two steps and stops at 61, 123, 171. Land changes its
  // formula at 10 and at 20, so the cases sit on both sides of these limits. Fractions are
  // dropped: on the highest band a channel is 230 + m / 2, so 25.5 gives 242.75 and is stored as
  // 242. Shoreline colours ignore the magnitude.
  const std::vector<ColourCase> cases = {
      {"water m=0", water(0), {71, 133, 181, 0}},
      {"water m=1", water(1), {70, 132, 180, 0}},
      {"water m=2", water(2), {70, 132, 180, 0}},
      {"water m=3", water(3), {69, 131, 179, 0}},
      {"water m=4", water(4), {69, 131, 179, 0}},
      {"water m=19", water(19), {61, 123, 171, 0}},
      {"water m=20", water(20), {61, 123, 171, 0}},
      {"water m=500", water(500), {61, 123, 171, 0}},
      {"water shoreline m=0", water(0, true), {100, 143, 255, 0}},
      {"water shoreline m=12", water(12, true), {100, 143, 255, 0}},
      {"land m=0", land(0), {190, 220, 138, 255}},
      {"land m=9.5", land(9.5), {190, 201, 138, 255}},
      {"land m=10", land(10), {220, 203, 158, 255}},
      {"land m=19.5", land(19.5), {239, 222, 177, 255}},
      {"land m=20", land(20), {240, 240, 240, 255}},
      {"land m=25.5", land(25.5), {242, 242, 242, 255}},
      {"land m=30", land(30), {245, 245, 245, 255}},
      {"land shoreline m=0", land(0, true), {204, 203, 158, 255}},
      {"land shoreline m=25", land(25, true), {204, 203, 158, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RGBA colour = getThumbnailColor(c.tile);
    EXPECT_EQ(colour, c.colour) << "got " << describe(colour) << ", want " << describe(c.colour);
    // Lakes and the ocean look alike.
    Terrain ocean = c.tile;
    ocean.Ocean = !ocean.Ocean;
    EXPECT_EQ(getThumbnailColor(ocean), colour);
  }
}

struct SamplingCase {
  std::int64_t width;
  std::int64_t height;
  std::int64_t rasterWidth;
  std::int64_t rasterHeight;
  std::vector<std::pair<Coord, Coord>> pixelToTile;  // every pixel of the raster
};

TEST(ThumbnailRaster, SizesAndSampledTilesAtHalfScale) {
  // Sides are halved and rounded down, but never below 1: 3x5 gives 1x2, and 1x1 stays 1x1 though
  // half of it rounds to 0. In the 3x5 grid the last column and the last row are therefore not
  // sampled.
  const std::vector<SamplingCase> cases = {
      {1, 1, 1, 1, {{{0, 0}, {0, 0}}}},
      {2, 2, 1, 1, {{{0, 0}, {0, 0}}}},
      {3, 3, 1, 1, {{{0, 0}, {0, 0}}}},
      {3, 5, 1, 2, {{{0, 0}, {0, 0}}, {{0, 1}, {0, 2}}}},
      {4, 4, 2, 2, {{{0, 0}, {0, 0}}, {{1, 0}, {2, 0}}, {{0, 1}, {0, 2}}, {{1, 1}, {2, 2}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Distinct land elevations give every tile its own green.
    TerrainGrid grid = landGrid(c.width, c.height);
    for (std::int64_t x = 0; x < c.width; ++x) {
      for (std::int64_t y = 0; y < c.height; ++y) {
        // The largest grid has 16 tiles, so elevations end at 7.5, within the lowest land band.
        // Green there falls by two per unit of elevation, hence by exactly one from each tile to
        // the next.
        setTileAt(grid, x, y, land(0.5 * static_cast<double>(x + c.width * y)));
      }
    }
    LogCapture log;

    const ThumbnailRaster raster = createMapThumbnail(grid, 0.5);

    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Creating thumbnail"}));
    ASSERT_EQ(raster.width, c.rasterWidth);
    ASSERT_EQ(raster.height, c.rasterHeight);
    // Checked before any pixel is read, as pixelAt does no bounds check of its own.
    ASSERT_EQ(raster.pixels.size(), static_cast<std::size_t>(4 * c.rasterWidth * c.rasterHeight));
    for (const auto& [pixel, tile] : c.pixelToTile) {
      const RGBA want = getThumbnailColor(tileAt(grid, tile.X, tile.Y));
      const RGBA got = pixelAt(raster, pixel.X, pixel.Y);
      EXPECT_EQ(got, want) << "pixel (" << pixel.X << ", " << pixel.Y << ") is " << describe(got)
                           << ", want tile (" << tile.X << ", " << tile.Y << ") " << describe(want);
    }
  }
}

TEST(ThumbnailRaster, AlphaIsZeroExactlyOnWaterAndColourIsKept) {
  // Only even columns and rows are sampled; the water in odd ones must not show.
  const TerrainGrid grid = gridFromRows({
      "...##.#.",
      "........",
      "#.#.....",
      "........",
      "..#.#.#.",
      "........",
  });
  LogCapture log;
  const ThumbnailRaster raster = createMapThumbnail(grid, 0.5);
  ASSERT_EQ(raster.width, 4);
  ASSERT_EQ(raster.height, 3);

  // Worked out by hand from columns 0, 2, 4 and 6 of rows 0, 2 and 4. Row 0, "...##.#.", gives
  // water, water, land, land, so "xx..".
  const std::vector<std::string> waterPixels = {
      "xx..",
      "..xx",
      "x...",
  };
  for (std::int64_t y = 0; y < raster.height; ++y) {
    for (std::int64_t x = 0; x < raster.width; ++x) {
      SCOPED_TRACE("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")");
      const RGBA got = pixelAt(raster, x, y);
      const bool isWater =
          waterPixels[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == 'x';
      // Compared with the hand-made map, so a wrong alpha in getThumbnailColor would show here
      // even though the colour check below would agree with it.
      EXPECT_EQ(got.A, isWater ? 0 : 255);
      // Straight, not premultiplied: transparent water keeps its colour.
      EXPECT_EQ(got, getThumbnailColor(tileAt(grid, 2 * x, 2 * y)));
    }
  }
}

// By bands of raster rows, on pools of several sizes: every pixel the colour of its sampled tile.
TEST(ThumbnailRaster, BandsGiveTheSerialResult) {
  // Both sides are odd, so halving to 11x14 leaves out the last column and row; the 14 passed to
  // bandSplits is the number of raster rows.
  TerrainGrid grid = landGrid(23, 29);
  for (std::int64_t i = 0; i < 23 * 29; ++i) {
    // Every fifth tile is water with values 0 to 63, the rest land with values 0 to 60, the full
    // range of elevations. Neighbouring tiles differ, so a band that started at the wrong row
    // would show.
    const std::uint8_t b = i % 5 == 0 ? static_cast<std::uint8_t>(i % 64)
                                      : static_cast<std::uint8_t>(tilebits::land | (i % 61));
    grid.tiles()[static_cast<std::size_t>(i)] = b;
  }
  for (const NamedSplit& s : bandSplits(14)) {
    SCOPED_TRACE(s.name);
    LogCapture log;
    const ThumbnailRaster raster = createMapThumbnail(grid, 0.5, s.split);
    ASSERT_EQ(raster.width, 11);
    ASSERT_EQ(raster.height, 14);
    // Each pixel is compared with its own tile's colour, not with another run, so an error shared
    // by all splits would be found too.
    for (std::int64_t y = 0; y < raster.height; ++y) {
      for (std::int64_t x = 0; x < raster.width; ++x)
        ASSERT_EQ(pixelAt(raster, x, y), getThumbnailColor(tileAt(grid, 2 * x, 2 * y)))
            << x << "," << y;
    }
  }
}

}  // namespace
