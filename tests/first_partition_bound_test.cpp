#include "encode/first_partition_bound.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace terrain;

namespace {

struct LossyResult {
  bool ok = false;
  std::int64_t macroblocks = 0;
  std::array<std::int64_t, 4> segments{};
  std::int64_t modeBytes = 0;  // the macroblock headers' share of the first partition
};

// libwebp's own account of the frame it wrote at the thumbnails' settings.
LossyResult encodeWithStats(int width, int height,
                            const std::function<std::array<std::uint8_t, 4>(int, int)>& pixel) {
  std::vector<std::uint8_t> rgba;
  rgba.reserve(static_cast<std::size_t>(4 * width * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto p = pixel(x, y);
      rgba.insert(rgba.end(), p.begin(), p.end());
    }
  }
  WebPConfig config;
  EXPECT_TRUE(WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, 45.0F));
  WebPPicture picture;
  EXPECT_TRUE(WebPPictureInit(&picture));
  picture.width = width;
  picture.height = height;
  WebPAuxStats stats;
  std::memset(&stats, 0, sizeof stats);
  picture.stats = &stats;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  LossyResult result;
  result.ok = WebPPictureImportRGBA(&picture, rgba.data(), 4 * width) != 0 &&
              WebPEncode(&config, &picture) != 0;
  WebPPictureFree(&picture);
  WebPMemoryWriterClear(&writer);
  result.macroblocks = static_cast<std::int64_t>((width + 15) / 16) * ((height + 15) / 16);
  for (int s = 0; s < 4; ++s) result.segments[static_cast<std::size_t>(s)] = stats.segment_size[s];
  result.modeBytes = stats.header_bytes[1];
  return result;
}

std::uint8_t byteOf(std::uint32_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

// The floor holds for pictures that drive the encoder to every kind of choice: one flat colour
// (16x16 DC everywhere, no segment map), noise (4x4 modes, spread segments), map-like land and
// water with transparent sea, and a mix of flat and busy regions; at sizes that are not whole
// macroblocks too. On the flat picture it is also close to what is written, so it is no empty
// bound.
TEST(FirstPartitionBound, NeverExceedsWhatLibwebpWrites) {
  std::mt19937 random(7);
  std::vector<std::uint32_t> noise(512 * 512);
  for (auto& v : noise) v = static_cast<std::uint32_t>(random());
  const auto noiseAt = [&](int x, int y) { return noise[static_cast<std::size_t>(y * 512 + x)]; };
  struct Case {
    const char* name;
    int width, height;
    std::function<std::array<std::uint8_t, 4>(int, int)> pixel;
    double tightAtLeast;  // the floor's least share of the bytes written, where it is known
  };
  const std::vector<Case> cases = {
      {"flat", 512, 512, [](int, int) { return std::array<std::uint8_t, 4>{40, 90, 160, 255}; },
       0.9},
      {"noise", 512, 512,
       [&](int x, int y) {
         const std::uint32_t v = noiseAt(x, y);
         return std::array<std::uint8_t, 4>{byteOf(v), byteOf(v >> 8), byteOf(v >> 16), 255};
       },
       0.0},
      {"land and transparent sea", 500, 300,
       [&](int x, int y) {
         const bool land = (x / 37 + y / 23) % 3 == 0 || (x * x + y * y) % 1009 < 200;
         const std::uint8_t grain = byteOf(noiseAt(x, y) % 24);
         return land ? std::array<std::uint8_t, 4>{byteOf(120u + grain), 150, 80, 255}
                     : std::array<std::uint8_t, 4>{20, 60, 140, 0};
       },
       0.85},
      {"flat and busy halves", 333, 257,
       [&](int x, int y) {
         const std::uint32_t v = x < 160 ? 0x808080U : noiseAt(x, y);
         return std::array<std::uint8_t, 4>{byteOf(v), byteOf(v >> 8), byteOf(v >> 16), 255};
       },
       0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LossyResult r = encodeWithStats(c.width, c.height, c.pixel);
    ASSERT_TRUE(r.ok);
    std::int64_t counted = 0;
    for (const std::int64_t n : r.segments) counted += n;
    ASSERT_EQ(counted, r.macroblocks);
    const double floorBits = vp8ModeBitsAtLeast(r.macroblocks, r.segments);
    EXPECT_LE(floorBits, 8.0 * static_cast<double>(r.modeBytes));
    EXPECT_GE(floorBits, c.tightAtLeast * 8.0 * static_cast<double>(r.modeBytes));
  }
}

// The segment map is what tips a frame over: the same macroblocks with one segment fit, with the
// spread libwebp gives the largest map's 16383x16383 thumbnail they cannot, whichever segment is
// which. Far smaller frames are not worth watching at all.
TEST(FirstPartitionBound, GrowsWithTheSegments) {
  const std::int64_t largest = 1024 * 1024;  // macroblocks of a 16383x16383 picture
  const std::array<std::int64_t, 4> measured = {18567, 78817, 258222, 692970};
  const std::array<std::int64_t, 4> reordered = {692970, 18567, 258222, 78817};
  const std::array<std::int64_t, 4> single = {largest, 0, 0, 0};
  EXPECT_TRUE(vp8FirstPartitionMustOverflow(largest, measured));
  EXPECT_TRUE(vp8FirstPartitionMustOverflow(largest, reordered));
  EXPECT_DOUBLE_EQ(vp8ModeBitsAtLeast(largest, measured), vp8ModeBitsAtLeast(largest, reordered));
  EXPECT_FALSE(vp8FirstPartitionMustOverflow(largest, single));
  EXPECT_GT(vp8ModeBitsAtLeast(largest, measured), vp8ModeBitsAtLeast(largest, single) + 1e6);
  // A few stray macroblocks in other segments leave the map out (all probabilities 255).
  EXPECT_DOUBLE_EQ(vp8ModeBitsAtLeast(largest, {largest - 2, 1, 1, 0}),
                   vp8ModeBitsAtLeast(largest, single));

  EXPECT_TRUE(vp8FirstPartitionMayOverflow(largest));
  const std::int64_t side4096 = 256 * 256;
  EXPECT_FALSE(vp8FirstPartitionMayOverflow(side4096));
  EXPECT_FALSE(vp8FirstPartitionMustOverflow(side4096, {side4096 / 4, side4096 / 4, side4096 / 4,
                                                        side4096 / 4}));
}

}  // namespace
