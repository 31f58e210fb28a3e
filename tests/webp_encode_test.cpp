#include "encode/webp_encode.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <webp/encode.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "encode/thumbnail_raster.h"
#include "support/webp_samples.h"

using namespace terrain;
using namespace terrain::test_support;

namespace {

TEST(WebPEncode, ChecksItsArguments) {
  const std::vector<std::uint8_t> pixels(4 * 3 * 2, 200);  // 3x2, or 2x2 with a padded stride
  struct Case {
    const char* name;
    std::span<const std::uint8_t> pixels;
    std::int64_t width, height, stride;
    float quality;
    bool accepted;
  };
  // The buffer is exactly 24 bytes, two rows of 12. Width 2 uses 8 bytes of a row and leaves 4 as
  // padding; a third row would need 36 bytes, and a stride of 11 cannot hold three 4-byte pixels.
  const std::vector<Case> cases = {
      {"tight rows", pixels, 3, 2, 12, 45, true},
      {"padded rows", pixels, 2, 2, 12, 45, true},
      {"lowest quality", pixels, 3, 2, 12, 0, true},
      {"no pixels", {}, 3, 2, 12, 45, false},
      {"zero width", pixels, 0, 2, 12, 45, false},
      {"zero height", pixels, 3, 0, 12, 45, false},
      {"negative stride", pixels, 3, 2, -12, 45, false},
      {"negative quality", pixels, 3, 2, 12, -1, false},
      {"stride shorter than a row", pixels, 3, 2, 11, 45, false},
      {"one byte missing", std::span(pixels).first(23), 3, 2, 12, 45, false},
      {"one row too many", pixels, 3, 3, 12, 45, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto encoded = webpEncodeRGBA(c.pixels, c.width, c.height, c.stride, c.quality);
    if (c.accepted) {
      ASSERT_TRUE(encoded) << webpFailureError(encoded.error()).message;
      const auto decoded = decodeWebP(*encoded);
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(decoded->width, c.width);
      EXPECT_EQ(decoded->height, c.height);
    } else {
      ASSERT_FALSE(encoded);
      EXPECT_EQ(encoded.error(), WebPFailure::badArguments);
    }
    if (c.quality >= 0) {  // the lossless adapter takes no quality; its other checks are the same
      const auto lossless = webpEncodeLosslessRGBA(c.pixels, c.width, c.height, c.stride);
      EXPECT_EQ(lossless.has_value(), c.accepted);
      // The EXPECT above does not stop the test, and error() may be read only when there is no
      // value, hence the second condition.
      if (!c.accepted && !lossless) {
        EXPECT_EQ(lossless.error(), WebPFailure::badArguments);
      }
    }
  }
}

// Sizes past int range would wrap to small valid ones (2^32 + 4 becomes 4); they must fail instead
// of reaching libwebp. The pixels are a read-only reservation that is never touched.
TEST(WebPEncode, SizesBeyondIntRangeFailWithoutWrapping) {
  constexpr std::int64_t wrap = std::int64_t{1} << 32;
  // Exactly the 17179869188 bytes that the height and width cases claim to use. With a shorter
  // span they would fail the length check with badArguments and never reach the range check this
  // test is about.
  const auto length = static_cast<std::size_t>(4 * (wrap + 1));
  void* reserved =
      ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) GTEST_SKIP() << "cannot reserve " << length << " bytes";
  const std::span<const std::uint8_t> pixels(static_cast<const std::uint8_t*>(reserved), length);
  struct Case {
    const char* name;
    std::int64_t width, height, stride;
  };
  // Cut to 32 bits, the stride becomes 4, the height 1, and the width 1 with stride 4: each time a
  // valid picture of one pixel.
  for (const Case& c : {Case{"stride", 1, 1, wrap + 4}, Case{"height", 1, wrap + 1, 4},
                        Case{"width", wrap + 1, 1, 4 * (wrap + 1)}}) {
    SCOPED_TRACE(c.name);
    const auto encoded = webpEncodeRGBA(pixels, c.width, c.height, c.stride, 45);
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error(), WebPFailure::failed);
    const auto lossless = webpEncodeLosslessRGBA(pixels, c.width, c.height, c.stride);
    ASSERT_FALSE(lossless);
    EXPECT_EQ(lossless.error(), WebPFailure::failed);
  }
  ::munmap(reserved, length);
}

// Every byte random, alpha included (not only 0 and 255): what no palette would give, so that a
// conversion or a cleanup that the thumbnails happen not to exercise still shows.
std::vector<std::uint8_t> noise(std::size_t bytes, unsigned seed) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(seed);
  std::vector<std::uint8_t> out(bytes);
  for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

std::vector<std::uint8_t> simpleEncoderBytes(std::span<const std::uint8_t> pixels, int width,
                                             int height, int stride, float quality) {
  // WebPEncodeRGBA allocates the output and returns its size, 0 on failure, so a failure yields an
  // empty vector that no encoded file equals. The bytes are copied before WebPFree releases them.
  std::uint8_t* raw = nullptr;
  const std::size_t size = WebPEncodeRGBA(pixels.data(), width, height, stride, quality, &raw);
  std::vector<std::uint8_t> bytes(raw, raw + size);
  WebPFree(raw);
  return bytes;
}

// The advanced interface is used only to learn why an encoding fails; where libwebp's simple
// encoder succeeds, the file must be its bytes exactly. The simple encoder runs on one thread, the
// adapter with libwebp's threads, so the cases span many rows of macroblocks (the analysis is split
// between two threads by rows) and carry alpha (compressed on a thread of its own).
TEST(WebPEncode, LossyBytesEqualLibwebpsSimpleEncoder) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> pixels;
    int width, height, stride;
  };
  std::vector<Case> cases;
  for (const auto& [width, height, seed] :
       {std::tuple{2, 2, 0}, std::tuple{37, 22, 1}, std::tuple{250, 112, 2}, std::tuple{301, 77, 3},
        std::tuple{2000, 900, 5}}) {
    ThumbnailRaster raster = sampleRaster(width, height, seed);
    const int w = static_cast<int>(raster.width), h = static_cast<int>(raster.height);
    cases.push_back({"map " + std::to_string(w) + "x" + std::to_string(h),
                     std::vector<std::uint8_t>(raster.pixels.begin(), raster.pixels.end()), w, h,
                     4 * w});
  }
  cases.push_back({"noise 64x48", noise(64 * 48 * 4, 7), 64, 48, 64 * 4});
  cases.push_back({"noise 33x17, rows padded", noise(40 * 17 * 4, 8), 33, 17, 40 * 4});
  cases.push_back({"all transparent", std::vector<std::uint8_t>(50 * 30 * 4, 0), 50, 30, 200});
  for (const Case& c : cases) {
    for (const float quality : {0.0F, thumbnailWebPQuality, 100.0F}) {
      SCOPED_TRACE(c.name + " at quality " + std::to_string(quality));
      const auto ours = webpEncodeRGBA(c.pixels, c.width, c.height, c.stride, quality);
      ASSERT_TRUE(ours) << webpFailureError(ours.error()).message;
      EXPECT_EQ(*ours, simpleEncoderBytes(c.pixels, c.width, c.height, c.stride, quality));
    }
  }
}

// The fallback keeps every pixel, the colour under alpha 0 too.
TEST(WebPEncode, LosslessDecodesToExactlyTheRaster) {
  const ThumbnailRaster map = sampleRaster(250, 112, 4);
  const std::vector<std::uint8_t> random = noise(40 * 17 * 4, 9);
  struct Case {
    const char* name;
    std::span<const std::uint8_t> pixels;
    std::int64_t width, height, stride;
  };
  for (const Case& c : {Case{"map", map.pixels, map.width, map.height, 4 * map.width},
                        Case{"noise, rows padded", random, 33, 17, 40 * 4}}) {
    SCOPED_TRACE(c.name);
    const auto encoded = webpEncodeLosslessRGBA(c.pixels, c.width, c.height, c.stride);
    ASSERT_TRUE(encoded) << webpFailureError(encoded.error()).message;
    const auto decoded = decodeWebP(*encoded);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->width, c.width);
    ASSERT_EQ(decoded->height, c.height);
    std::vector<std::uint8_t> rows;
    // The decoder returns rows without padding, so it is dropped from the source too: for the
    // noise, 132 of each 160 bytes are kept over 17 rows, 2244 bytes in all.
    for (std::int64_t y = 0; y < c.height; ++y) {
      const auto row = c.pixels.subspan(static_cast<std::size_t>(y * c.stride),
                                        static_cast<std::size_t>(4 * c.width));
      rows.insert(rows.end(), row.begin(), row.end());
    }
    EXPECT_EQ(decoded->rgba, rows);
  }
}

TEST(WebPEncode, LosslessStopsWhenCancelled) {
  const ThumbnailRaster raster = sampleRaster(250, 112, 5);
  // Set before the call, so the result does not depend on timing. The error must be cancelled, not
  // failed, so that a caller can tell a stopped encoding from a broken one.
  const std::atomic<bool> cancel{true};
  const auto encoded =
      webpEncodeLosslessRGBA(raster.pixels, raster.width, raster.height, 4 * raster.width, &cancel);
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error(), WebPFailure::cancelled);
}

}  // namespace

// Every refusal says which it is, in the adapter's words.
TEST(WebPEncode, FailureMessagesNameTheReason) {
  const std::pair<WebPFailure, const char*> cases[] = {
      {WebPFailure::badArguments, "webpEncodeRGBA: bad arguments"},
      {WebPFailure::firstPartition, "webpEncodeRGBA: partition 0 overflow"},
      {WebPFailure::cancelled, "webpEncodeRGBA: cancelled"},
      {WebPFailure::outOfMemory, "webpEncodeRGBA: out of memory"},
      {WebPFailure::badDimension, "webpEncodeRGBA: bad dimension"},
      {WebPFailure::partitionOverflow, "webpEncodeRGBA: partition overflow"},
      {WebPFailure::fileTooBig, "webpEncodeRGBA: file too big"},
      {WebPFailure::failed, "webpEncodeRGBA: failed"},
  };
  for (const auto& [failure, message] : cases)
    EXPECT_EQ(webpFailureError(failure).message, message);
  // A side past 16383 is libwebp's own refusal, and says so.
  const std::vector<std::uint8_t> row(16384 * 4, 255);
  const auto wide = webpEncodeRGBA(row, 16384, 1, 16384 * 4, 45);
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error(), WebPFailure::badDimension);
}
