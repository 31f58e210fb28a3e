#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "pipeline/memory_budget.h"
#include "support/log_capture.h"
#include "support/png_encoder.h"
#include "terrain_gen.h"

using namespace terrain;
using namespace terrain::test_support;

namespace {

terrain::expected<MapResult, Error> generate(std::vector<std::uint8_t> png,
                                             bool removeSmall = false) {
  return GenerateMap(GeneratorArgs{
      .Name = "Test", .ImageBuffer = std::move(png), .MapInfo = "", .RemoveSmall = removeSmall});
}

constexpr std::uint8_t landBit = 0x80;

}  // namespace

// Each case is one pixel of a two-row image; with removal off no pass changes a tile's kind, and
// a land tile's packed code is its elevation rounded up.
TEST(GenerateMap, ClassifiesPixelsByAlphaAndPremultipliedBlue) {
  struct Case {
    std::uint8_t r, g, b, a;
    bool land;
    int code;  // for land
  };
  const std::vector<Case> cases = {
      {0, 0, 106, 255, false, 0},    {9, 200, 106, 255, false, 0},  // water whatever red and green
      {0, 0, 105, 255, true, 0},     {0, 0, 107, 255, true, 0},
      {200, 200, 200, 19, false, 0},  // alpha below the cut-off
      {0, 0, 255, 20, true, 0},       // premultiplied blue 20
      {0, 0, 150, 255, true, 5},     {255, 255, 150, 255, true, 5},
      {0, 0, 0, 255, true, 0},       {0, 0, 140, 255, true, 0},
      {0, 0, 141, 255, true, 1},     {0, 0, 170, 255, true, 15},
      {0, 0, 199, 255, true, 30},    {0, 0, 200, 255, true, 30},
      {0, 0, 255, 255, true, 30},    {0, 0, 106, 254, true, 0},  // premultiplied to 105
      {0, 0, 255, 106, false, 0},                                // premultiplied to 106
      {0, 0, 212, 128, false, 0},                                // premultiplied to 106
  };
  const auto width = static_cast<std::uint32_t>(cases.size());
  std::vector<std::uint8_t> rgba;
  for (int row = 0; row < 2; ++row) {
    for (const Case& c : cases) rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
  }
  LogCapture log;
  auto result = generate(encodeRgbaPng(width, 2, rgba));
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->Map.size(), 4 + 2 * cases.size());
  for (std::size_t x = 0; x < cases.size(); ++x) {
    const std::uint8_t tile = result->Map[4 + x];
    const Case& c = cases[x];
    EXPECT_EQ((tile & landBit) != 0, c.land) << "pixel " << x;
    if (c.land) {
      EXPECT_EQ(tile & 0x1F, c.code) << "pixel " << x;
    }
  }
}

TEST(GenerateMap, GreyscaleSamplesClassifyByTheirHighByte) {
  // 16-bit grey: every sample from 0x6A00 to 0x6AFF is water; 0x6B00 is land.
  const std::vector<std::uint16_t> samples = {0x6A00, 0x6A7F, 0x6AFF, 0x6B00, 0x69FF, 0xC800};
  std::vector<std::uint8_t> rows;
  for (int row = 0; row < 2; ++row) {
    for (std::uint16_t s : samples)
      rows.insert(rows.end(), {static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s)});
  }
  LogCapture log;
  auto result = generate(encodePng(static_cast<std::uint32_t>(samples.size()), 2, 16, 0, rows));
  ASSERT_TRUE(result) << result.error().message;
  const std::vector<bool> land = {false, false, false, true, true, true};
  for (std::size_t x = 0; x < samples.size(); ++x) {
    EXPECT_EQ((result->Map[4 + x] & landBit) != 0, land[x]) << "sample " << samples[x];
  }
  EXPECT_EQ(result->Map[4 + 5] & 0x1F, 30);  // grey 200 is land at elevation 30
}

TEST(GenerateMap, LogsDimensionsWidthFirstThenThePassesInOrder) {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 300; ++x) {
      const bool land = x > 100 && x < 200 && y > 50 && y < 150;
      rgba.insert(rgba.end(), {0, 0, static_cast<std::uint8_t>(land ? 160 : 106), 255});
    }
  }
  LogCapture log;
  auto result = generate(encodeRgbaPng(300, 200, rgba), true);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_GE(log.lines().size(), 4U);
  EXPECT_EQ(log.lines().front(), "Processing Map: Test, dimensions: 300x200");
  const auto n = log.lines().size();
  EXPECT_EQ(log.lines()[n - 3], "Creating thumbnail");
  EXPECT_EQ(log.lines()[n - 2].substr(0, 56),
            "Binary data (bits): 00101100 00000001 11001000 00000000 ");
  EXPECT_EQ(log.lines()[n - 1].substr(0, 56),
            "Binary data (bits): 10010110 00000000 01100100 00000000 ");
  EXPECT_EQ(result->Map.size(), 4U + 300 * 200);
  EXPECT_EQ(result->MiniMap.size(), 4U + 150 * 100);
  EXPECT_EQ(result->Thumb.width, 75);
  EXPECT_EQ(result->Thumb.height, 50);
}

TEST(GenerateMap, SmallestMapCompletes) {
  LogCapture log;
  auto result = generate(encodeRgbaPng(2, 2, std::vector<std::uint8_t>(16, 255)), true);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->Map.size(), 8U);
  EXPECT_EQ(result->MiniMap.size(), 5U);
  EXPECT_EQ(result->Thumb.width, 1);
  EXPECT_EQ(result->Thumb.height, 1);
  EXPECT_EQ(result->Thumb.pixels.size(), 4U);
}

// The longest sides a packed grid can describe, across and down: positions near 65535 must
// address the right tiles (a land body ending in the last column is found and measured whole).
TEST(GenerateMap, SidesOfTheLargestLegalLengthWork) {
  constexpr std::uint32_t longSide = 65535;
  for (const bool across : {true, false}) {
    SCOPED_TRACE(across ? "65535 wide" : "65535 tall");
    const std::uint32_t width = across ? longSide : 3;
    const std::uint32_t height = across ? 3 : longSide;
    // Water, with along the middle line a 30-tile body at the start (kept) and a 29-tile body at
    // the end (removed).
    std::vector<std::uint8_t> grey(std::size_t{width} * height, 106);
    const auto middle = [&](std::uint32_t i) -> std::uint8_t& {
      return across ? grey[std::size_t{width} + i] : grey[std::size_t{i} * width + 1];
    };
    for (std::uint32_t i = 0; i < 30; ++i) middle(i) = 200;
    for (std::uint32_t i = longSide - 29; i < longSide; ++i) middle(i) = 200;
    LogCapture log;
    auto result = generate(encodePng(width, height, 8, 0, grey), true);
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_EQ(result->Map.size(), 4 + std::size_t{width} * height);
    EXPECT_EQ(result->Map[across ? 0 : 2], 0xFF);
    EXPECT_EQ(result->Map[across ? 1 : 3], 0xFF);
    const auto tile = [&](std::uint32_t i) {
      return result->Map[4 + (across ? std::size_t{width} + i : std::size_t{i} * width + 1)];
    };
    EXPECT_EQ(tile(0) & landBit, landBit);
    EXPECT_EQ(tile(29) & landBit, landBit);
    EXPECT_EQ(tile(longSide - 1) & landBit, 0);
    EXPECT_EQ(log.lines()[1], "Identified and removed 1 islands smaller than 30 tiles");
    EXPECT_EQ(result->MiniMap.size(), 4U + 32767);
    EXPECT_EQ(result->Thumb.width * result->Thumb.height, 16383);
  }
}

TEST(GenerateMap, RejectsWhatItCannotDecodeWithoutLogging) {
  LogCapture log;
  const std::string text = "this is not an image\n";
  auto result = generate(std::vector<std::uint8_t>(text.begin(), text.end()));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("failed to decode PNG: "))
      << result.error().message;
  EXPECT_GT(result.error().message.size(), std::string("failed to decode PNG: ").size());

  auto empty = generate({});
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().message.starts_with("failed to decode PNG: "));
  EXPECT_TRUE(log.lines().empty());
}

TEST(GenerateMap, RejectsSizesAMapCannotHave) {
  struct Case {
    std::uint32_t width, height;
  };
  const Case cases[] = {{1, 300}, {300, 1}, {1, 1}, {65536, 2}, {2, 65536}};
  for (const Case& c : cases) {
    LogCapture log;
    // Header only matters: the size is refused before any image data is read.
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(c.height) * c.width, 255);
    auto result = generate(encodePng(c.width, c.height, 8, 0, rows));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
              fmt::format("image is {}x{} pixels; a map must be between 2x2 and 65535x65535",
                          c.width, c.height));
    EXPECT_TRUE(log.lines().empty());
  }
}

TEST(GenerateMap, RefusesAMapThatCannotFitInMemoryBeforeDecoding) {
  setMemoryLimit(16ULL << 20);
  LogCapture log;
  // 2000 x 1000 pixels need about 21 MiB (2.5 bytes a pixel and 16 MiB); the data itself is never
  // looked at.
  std::vector<std::uint8_t> rows(2000 * 1000, 106);
  auto result = generate(encodePng(2000, 1000, 8, 0, rows));
  setMemoryLimit(0);
  ASSERT_FALSE(result);
  EXPECT_EQ(
      result.error().message,
      "image is 2000x1000 pixels and needs about 21 MiB of memory; only 16 MiB are available");
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(generate(encodePng(2000, 1000, 8, 0, rows)));
}

TEST(GenerateMap, HeaderThatLiesAboutItsSizeCostsNoMemory) {
  // 20000 x 20000 passes the size limits; its grid would need 400 MB. With a few bytes of data
  // the decode fails, and the buffers sized by the header must not have been touched.
  const auto png =
      withDeclaredSize(encodePng(64, 1, 8, 0, std::vector<std::uint8_t>(64, 160)), 20000, 20000);

  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  LogCapture log;
  auto result = generate(png);
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  ASSERT_FALSE(result);
  // A decoder error, or on a small machine the memory check; never a grid.
  EXPECT_TRUE(result.error().message.starts_with("failed to decode PNG: ") ||
              result.error().message.starts_with("image is 20000x20000 pixels and needs"))
      << result.error().message;
  EXPECT_TRUE(log.lines().empty());
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer maps shadow memory for every allocation; RSS says nothing here";
#endif
  // ru_maxrss is in KiB. AddressSanitizer's shadow for the 400 MB grid (an eighth of it) may be
  // touched; the grid itself must not be.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 128 * 1024);
}
