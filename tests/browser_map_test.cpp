#include "web/browser_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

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
