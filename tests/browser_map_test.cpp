#include "web/browser_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver/map_warnings.h"
#include "encode/webp_encode_thumbnail.h"
#include "support/log_capture.h"
#include "support/png_encoder.h"
#include "terrain_gen.h"

using namespace terrain;
using namespace terrain::test_support;

namespace {

// 40 x 30: sea, a block of land, a one-pixel island (removed) and a one-pixel lake in the land
// (filled): so the counts are 1 and 1 and the source's land differs from the map's.
std::vector<std::uint8_t> islandPng() {
  constexpr std::uint32_t width = 40, height = 30;
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const bool block = x >= 5 && x < 25 && y >= 5 && y < 25 && !(x == 10 && y == 10);
      const bool island = x == 32 && y == 15;
      const std::uint8_t blue = block || island ? 150 : 106;
      rgba.insert(rgba.end(), {0, 0, blue, 255});
    }
  }
  return encodeRgbaPng(width, height, rgba);
}

std::vector<std::uint8_t> bytesOf(const ByteBuffer& buffer) {
  return {buffer.data(), buffer.data() + buffer.size()};
}

}  // namespace

// The files are the pipeline's and the thumbnail's encoder's, the summary line the batch's for the
// map alone, and the source's land is the classification before any cleaning.
TEST(BrowserMap, GivesTheBatchsFilesCountsAndSummaryLine) {
  const std::vector<std::uint8_t> png = islandPng();
  LogCapture log;
  auto expected =
      GenerateMap({.Name = "Islands", .ImageBuffer = png, .MapInfo = "", .RemoveSmall = true});
  ASSERT_TRUE(expected);
  const ThumbnailRaster& raster = expected->Thumb;
  auto thumb = encodeThumbnailWebP({raster.pixels.data(), raster.pixels.size()}, raster.width,
                                   raster.height, raster.width * 4);
  ASSERT_TRUE(thumb);

  const BrowserMap made = makeBrowserMap({.name = "Islands", .png = png, .sourceLand = true});
  EXPECT_EQ(made.error, "");
  EXPECT_EQ(bytesOf(made.map), bytesOf(expected->Map));
  EXPECT_EQ(bytesOf(made.miniMap), bytesOf(expected->MiniMap));
  EXPECT_EQ(made.thumb, thumb->bytes);
  ASSERT_TRUE(made.counts);
  EXPECT_EQ(made.counts->IslandsRemoved, 1);
  EXPECT_EQ(made.counts->LakesFilled, 1);
  EXPECT_TRUE(
      made.summaryLine.starts_with("Summary: Islands  40x30  1 islands removed  1 lakes filled  "))
      << made.summaryLine;
  EXPECT_TRUE(made.summaryLine.ends_with(" s  wrote 3 files, lossy thumbnail")) << made.summaryLine;

  ASSERT_EQ(made.sourceLand.size(), 40U * 30U);
  EXPECT_EQ(made.sourceLand[15 * 40 + 32], 1);  // the island, water in the map
  EXPECT_EQ(made.sourceLand[10 * 40 + 10], 0);  // the lake, land in the map
  EXPECT_EQ(made.sourceLand[6 * 40 + 6], 1);
  EXPECT_EQ(made.sourceLand[0], 0);
  const auto mapTile = [&](int x, int y) { return made.map.data()[4 + y * 40 + x] & 0x80; };
  EXPECT_EQ(mapTile(32, 15), 0);
  EXPECT_NE(mapTile(10, 10), 0);

  // Without being asked, no classification.
  EXPECT_TRUE(
      makeBrowserMap({.name = "Islands", .png = png, .sourceLand = false}).sourceLand.empty());
}

// A refused image gets the batch's message, prefixed as the batch prefixes it, and its summary
// line says FAILED; no file and no classification.
TEST(BrowserMap, RefusesAsTheBatchDoes) {
  struct Case {
    std::vector<std::uint8_t> png;
    std::string error;
  };
  std::vector<std::uint8_t> badCrc = islandPng();
  badCrc[8 + 25 + 8] ^= 0xFF;  // the first byte of IDAT's data: after the signature and IHDR
  const std::vector<Case> cases = {
      {encodeRgbaPng(1, 300, std::vector<std::uint8_t>(4 * 300, 255)),
       "failed to generate map for Thin: image is 1x300 pixels; a map must be between 2x2 and "
       "65535x65535"},
      {{'G', 'I', 'F', '8', '9', 'a'}, "failed to generate map for Thin: failed to decode PNG: "},
      {badCrc, "failed to generate map for Thin: failed to decode PNG: bad CRC in chunk IDAT"},
  };
  LogCapture log;
  for (const Case& c : cases) {
    const BrowserMap made = makeBrowserMap({.name = "Thin", .png = c.png, .sourceLand = true});
    EXPECT_TRUE(made.error.starts_with(c.error)) << made.error;
    // Refused before the grids were made: no figures.
    EXPECT_TRUE(
        made.summaryLine.starts_with("Summary: Thin  -  - islands removed  - lakes filled  "))
        << made.summaryLine;
    EXPECT_NE(made.summaryLine.find("FAILED: failed to generate map for Thin"), std::string::npos)
        << made.summaryLine;
    EXPECT_EQ(made.map.size() + made.miniMap.size() + made.thumb.size() + made.sourceLand.size(),
              0U);
  }
}

// Islands of 29, 30, 40 and 41 tiles (rows of land, each apart from the others) and lakes of 199,
// 200, 250 and 251 in a large island: 29 and 199 are changed, 30, 40, 200 and 250 are near misses,
// 41 and 251 are kept by more than the margin. Largest margin last; each with its bounding box.
TEST(BrowserMap, ListsKeptBodiesJustOverTheLimits) {
  constexpr std::uint32_t width = 300, height = 60;
  std::vector<std::uint8_t> land(width * height, 0);
  // `tiles` tiles from (x0, y0), in rows of w.
  const auto fill = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t tiles,
                        std::uint8_t value) {
    for (std::uint32_t k = 0; k < tiles; ++k) land[(y0 + k / w) * width + x0 + k % w] = value;
  };
  // Islands, 10 wide, in the sea's top rows.
  fill(2, 2, 10, 29, 1);
  fill(20, 2, 10, 30, 1);
  fill(40, 2, 10, 40, 1);
  fill(60, 2, 10, 41, 1);
  // A land block under them, with lakes 20 wide cut into it, land between them.
  fill(1, 12, 298, 298 * 46, 1);
  fill(4, 15, 20, 199, 0);
  fill(30, 15, 20, 200, 0);
  fill(56, 15, 20, 250, 0);
  fill(82, 15, 20, 251, 0);
  std::vector<std::uint8_t> rgba;
  for (const std::uint8_t isLand : land)
    rgba.insert(rgba.end(), {0, 0, isLand ? std::uint8_t{150} : std::uint8_t{106}, 255});
  LogCapture log;
  const BrowserMap made = makeBrowserMap(
      {.name = "Near", .png = encodeRgbaPng(width, height, rgba), .sourceLand = false});
  ASSERT_EQ(made.error, "");
  ASSERT_TRUE(made.counts);
  EXPECT_EQ(made.counts->IslandsRemoved, 1);
  EXPECT_EQ(made.counts->LakesFilled, 1);

  struct Want {
    bool island;
    std::int64_t tiles, margin, minX, minY, maxX, maxY;
  };
  const std::vector<Want> wanted = {
      {true, 30, 0, 20, 2, 29, 4},
      {false, 200, 0, 30, 15, 49, 24},
      {true, 40, 10, 40, 2, 49, 5},
      {false, 250, 50, 56, 15, 75, 27},
  };
  ASSERT_EQ(made.nearMisses.size(), wanted.size());
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    const NearMiss& miss = made.nearMisses[k];
    const Want& want = wanted[k];
    EXPECT_EQ(miss.island, want.island) << k;
    EXPECT_EQ(miss.tiles, want.tiles) << k;
    EXPECT_EQ(miss.margin, want.margin) << k;
    EXPECT_EQ(miss.minX, want.minX) << k;
    EXPECT_EQ(miss.minY, want.minY) << k;
    EXPECT_EQ(miss.maxX, want.maxX) << k;
    EXPECT_EQ(miss.maxY, want.maxY) << k;
    EXPECT_EQ(miss.x, want.minX) << k;  // its first tile in column order
    EXPECT_EQ(miss.y, want.minY) << k;
  }
  // What the run warns about comes with the run's words; this map has nothing to warn about.
  EXPECT_TRUE(made.checks.empty());
}

// A map with water painted 107 is all land: the findings come with the run's own words.
TEST(BrowserMap, GivesTheChecksWithTheRunsWords) {
  constexpr std::uint32_t width = 40, height = 30;
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      rgba.insert(rgba.end(), {0, 0, x < 20 ? std::uint8_t{107} : std::uint8_t{160}, 255});
  LogCapture log;
  const BrowserMap made = makeBrowserMap(
      {.name = "Blue", .png = encodeRgbaPng(width, height, rgba), .sourceLand = false});
  ASSERT_EQ(made.error, "");
  ASSERT_FALSE(made.checks.empty());
  std::vector<std::string> lines;
  for (const BrowserCheck& check : made.checks) {
    EXPECT_EQ(check.finding.count, made.counts->Checks[check.check].count);
    lines.push_back("Warning: Blue: " + check.message);
  }
  MapOutcome outcome{.name = "Blue",
                     .counts = made.counts,
                     .thumbnail = std::nullopt,
                     .failure = std::nullopt,
                     .seconds = 0};
  EXPECT_EQ(lines, mapWarningLines({&outcome, 1}));
  EXPECT_EQ(made.checks.front().check, MapCheck::nearWaterBlue);
  EXPECT_EQ(made.checks.front().finding.count, 20U * 30U);
}
