#include "encode/webp_encode_thumbnail.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "encode/thumbnail_raster.h"
#include "encode/webp_encode.h"
#include "support/webp_samples.h"

using namespace terrain;
using namespace terrain::test_support;

namespace {

// libwebp's encoder as the adapters call it: the real one, unless a test sets the reason for
// which every lossy encoding is to be refused.
std::atomic<WebPEncodingError> lossyRefusal{VP8_ENC_OK};

}  // namespace

// Takes the place of libwebp's own for the whole test program, which links it first.
extern "C" int WebPEncode(const WebPConfig* config, WebPPicture* picture) {
  const WebPEncodingError refusal = lossyRefusal.load();
  if (refusal != VP8_ENC_OK && config != nullptr && config->lossless == 0) {
    picture->error_code = refusal;
    return 0;
  }
  using Encode = int (*)(const WebPConfig*, WebPPicture*);
  static const auto libwebps = reinterpret_cast<Encode>(::dlsym(RTLD_NEXT, "WebPEncode"));
  return libwebps(config, picture);
}

namespace {

// Stand-ins for libwebp in the choice between the encodings. The lossy one gives one byte or the
// failure the test sets; the lossless one gives two bytes or the failure the test sets, and, when
// it runs alongside (it has a cancel flag), first waits a while for that flag so that the test
// sees whether the lossy result called it off.
struct StandIns {
  std::optional<WebPFailure> lossyFails;
  std::optional<WebPFailure> losslessFails;
  std::atomic<int> losslessCalls{0};
  std::atomic<bool> losslessCancelled{false};

  expected<std::vector<std::uint8_t>, WebPFailure> lossy(float quality) const {
    EXPECT_EQ(quality, thumbnailWebPQuality);
    if (lossyFails) return unexpected(*lossyFails);
    return std::vector<std::uint8_t>{1};
  }

  expected<std::vector<std::uint8_t>, WebPFailure> lossless(const std::atomic<bool>* cancel) {
    ++losslessCalls;
    for (int wait = 0; cancel != nullptr && wait < 200; ++wait) {
      if (cancel->load()) {
        losslessCancelled = true;
        return unexpected(WebPFailure::cancelled);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (losslessFails) return unexpected(*losslessFails);
    return std::vector<std::uint8_t>{2, 2};
  }

  // Either encoder, or both, in libwebp's place.
  auto lossyEncoder() {
    return [this](std::span<const std::uint8_t>, std::int64_t, std::int64_t, std::int64_t,
                  float quality) { return lossy(quality); };
  }
  ThumbnailEncoders encoders() {
    return {.lossy = lossyEncoder(),
            .lossless = [this](std::span<const std::uint8_t>, std::int64_t, std::int64_t,
                               std::int64_t, const std::atomic<bool>* cancel) {
              return lossless(cancel);
            }};
  }
};

// Lossless only where lossy VP8 cannot hold the picture's first partition; every other refusal
// stays the error it was. Alongside (a picture above the size limit, here 0 pixels), the lossless
// encoding starts at once, the choice is the same, and it is cancelled where it is not needed.
TEST(WebPEncodeThumbnail, FallsBackOnlyOnFirstPartitionOverflow) {
  struct Case {
    const char* name;
    std::optional<WebPFailure> lossy, lossless;
    std::optional<ThumbnailFormat> chosen;  // none: the error below
    std::string error;
  };
  const std::vector<Case> cases = {
      {"lossy fits", std::nullopt, std::nullopt, ThumbnailFormat::lossy, ""},
      {"first partition overflows", WebPFailure::firstPartition, std::nullopt,
       ThumbnailFormat::lossless, ""},
      {"overflow, lossless fails too", WebPFailure::firstPartition, WebPFailure::failed,
       std::nullopt, "webpEncodeLosslessRGBA: failed"},
      {"other lossy refusal", WebPFailure::failed, std::nullopt, std::nullopt,
       "webpEncodeRGBA: failed"},
      {"bad arguments", WebPFailure::badArguments, std::nullopt, std::nullopt,
       "webpEncodeRGBA: bad arguments"},
  };
  const std::vector<std::uint8_t> pixels(4 * 4 * 4, 255);
  for (const bool alongside : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (alongside ? ", alongside" : ", after"));
      StandIns standIns;
      standIns.lossyFails = c.lossy;
      standIns.losslessFails = c.lossless;

      const auto result = encodeThumbnailWebP(pixels, 4, 4, 16, standIns.encoders(),
                                              alongside ? 0 : losslessAlongsideAbovePixels);

      const bool needed = c.lossy == WebPFailure::firstPartition;
      EXPECT_EQ(standIns.losslessCalls, alongside || needed ? 1 : 0);
      EXPECT_EQ(standIns.losslessCancelled.load(), alongside && !needed);
      if (!c.chosen) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.error);
        continue;
      }
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(result->format, *c.chosen);
      const std::vector<std::uint8_t> lossyBytes{1}, losslessBytes{2, 2};
      EXPECT_EQ(result->bytes, c.chosen == ThumbnailFormat::lossy ? lossyBytes : losslessBytes);
    }
  }
}

// With libwebp's real lossless encoder behind an overflowing lossy one: the file is the whole
// raster, same size, every byte.
TEST(WebPEncodeThumbnail, FallbackFileIsTheRasterExactly) {
  const ThumbnailRaster raster = sampleRaster(301, 77, 6);
  StandIns standIns;
  standIns.lossyFails = WebPFailure::firstPartition;
  for (const std::int64_t alongsideAbove : {losslessAlongsideAbovePixels, std::int64_t{0}}) {
    const auto result =
        encodeThumbnailWebP(raster.pixels, raster.width, raster.height, 4 * raster.width,
                            {.lossy = standIns.lossyEncoder()}, alongsideAbove);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->format, ThumbnailFormat::lossless);
    const auto decoded = decodeWebP(result->bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, raster.width);
    EXPECT_EQ(decoded->height, raster.height);
    EXPECT_TRUE(std::ranges::equal(decoded->rgba, raster.pixels));
  }
}

// Through the real adapters, libwebp refusing the lossy encoding for each of its reasons: only
// the first partition's overflow gives the lossless file (libwebp's own, the raster exactly);
// every other reason, the first partition's larger sibling included, is the lossy adapter's error.
TEST(WebPEncodeThumbnail, OnlyLibwebpsFirstPartitionOverflowFallsBack) {
  const ThumbnailRaster raster = sampleRaster(57, 31, 2);
  struct Case {
    const char* name;
    WebPEncodingError refusal;
    std::optional<ThumbnailFormat> chosen;  // none: the adapter's error, naming the reason
    const char* reason = "";
  };
  const std::vector<Case> cases = {
      {"VP8_ENC_OK", VP8_ENC_OK, ThumbnailFormat::lossy},  // not refused: libwebp's lossy file
      {"VP8_ENC_ERROR_OUT_OF_MEMORY", VP8_ENC_ERROR_OUT_OF_MEMORY, std::nullopt, "out of memory"},
      {"VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY", VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY,
       std::nullopt, "out of memory"},
      {"VP8_ENC_ERROR_NULL_PARAMETER", VP8_ENC_ERROR_NULL_PARAMETER, std::nullopt, "failed"},
      {"VP8_ENC_ERROR_INVALID_CONFIGURATION", VP8_ENC_ERROR_INVALID_CONFIGURATION, std::nullopt,
       "failed"},
      {"VP8_ENC_ERROR_BAD_DIMENSION", VP8_ENC_ERROR_BAD_DIMENSION, std::nullopt, "bad dimension"},
      {"VP8_ENC_ERROR_PARTITION0_OVERFLOW", VP8_ENC_ERROR_PARTITION0_OVERFLOW,
       ThumbnailFormat::lossless},
      {"VP8_ENC_ERROR_PARTITION_OVERFLOW", VP8_ENC_ERROR_PARTITION_OVERFLOW, std::nullopt,
       "partition overflow"},
      {"VP8_ENC_ERROR_BAD_WRITE", VP8_ENC_ERROR_BAD_WRITE, std::nullopt, "failed"},
      {"VP8_ENC_ERROR_FILE_TOO_BIG", VP8_ENC_ERROR_FILE_TOO_BIG, std::nullopt, "file too big"},
      {"VP8_ENC_ERROR_USER_ABORT", VP8_ENC_ERROR_USER_ABORT, std::nullopt, "cancelled"},
  };
  for (const std::int64_t alongsideAbove : {losslessAlongsideAbovePixels, std::int64_t{0}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (alongsideAbove == 0 ? ", alongside" : ", after"));
      lossyRefusal = c.refusal;
      const auto result = encodeThumbnailWebP(raster.pixels, raster.width, raster.height,
                                              4 * raster.width, {}, alongsideAbove);
      lossyRefusal = VP8_ENC_OK;
      if (!c.chosen) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, std::string("webpEncodeRGBA: ") + c.reason);
        continue;
      }
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(result->format, *c.chosen);
      WebPBitstreamFeatures features;
      ASSERT_EQ(WebPGetFeatures(result->bytes.data(), result->bytes.size(), &features),
                VP8_STATUS_OK);
      EXPECT_EQ(features.format, c.chosen == ThumbnailFormat::lossless ? 2 : 1);
      const auto decoded = decodeWebP(result->bytes);
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(decoded->width, raster.width);
      EXPECT_EQ(decoded->height, raster.height);
      if (c.chosen == ThumbnailFormat::lossless) {
        EXPECT_TRUE(std::ranges::equal(decoded->rgba, raster.pixels));
      }
    }
  }
}

}  // namespace
