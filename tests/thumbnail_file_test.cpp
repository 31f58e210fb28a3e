/*
 * Saves sample rasters as WebP files in a scratch folder, reads them back and compares the decoded
 * pixels with the raster that went in. The tests cover a fresh file, an older and larger file in
 * the way, rasters that must be refused, a path that cannot be opened, and several saves at once.
 * Expected error texts are compared in full for refused rasters, so rewording a message in the
 * encoder or the length check breaks them.
 */
#include "write/thumbnail_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/byte_buffer.h"
#include "core/file_io.h"
#include "encode/thumbnail_raster.h"
#include "support/scratch_files.h"
#include "support/webp_samples.h"
#include "support/whole_files.h"
#include "write/staged_file.h"

using namespace terrain;
using namespace terrain::test_support;

namespace {

namespace fs = std::filesystem;

// An unreadable file and one that does not decode both give nullopt.
std::optional<Decoded> decodeFile(const fs::path& path) {
  auto bytes = readWholeFile(path.string());
  if (!bytes) return std::nullopt;
  return decodeWebP(*bytes);
}

// Alpha must survive exactly (transparent water, opaque land). Colour is lossy, and the encoder
// may repaint what lies under transparent pixels, so only land colour is checked, on average: close
// enough to catch a swapped channel order or a wrong palette.
void expectMatches(const Decoded& decoded, const ThumbnailRaster& raster) {
  // A failed ASSERT returns from this helper only, and the calling test goes on. The size check
  // keeps the loop's indexes inside both buffers.
  ASSERT_EQ(decoded.width, raster.width);
  ASSERT_EQ(decoded.height, raster.height);
  ASSERT_EQ(decoded.rgba.size(), raster.pixels.size());
  int alphaMismatches = 0;
  double landError = 0;
  int landChannels = 0;
  for (std::size_t i = 0; i < raster.pixels.size(); i += 4) {
    if (decoded.rgba[i + 3] != raster.pixels[i + 3]) ++alphaMismatches;
    if (raster.pixels[i + 3] != 255) continue;
    for (std::size_t c = 0; c < 3; ++c, ++landChannels) {
      landError += std::abs(decoded.rgba[i + c] - raster.pixels[i + c]);
    }
  }
  EXPECT_EQ(alphaMismatches, 0);
  // Guards the division below, so a raster needs at least one opaque pixel. The smallest sample
  // has one: at 0, 0 with seed 0 the island test is 0 % 4 == 0, which is land.
  ASSERT_GT(landChannels, 0);
  EXPECT_LE(landError / landChannels, 12.0);
}

class ThumbnailFile : public ::testing::Test {
 protected:
  const TempDir scratch_{"thumbnail_file_test"};
  // Copied from scratch_, so it must stay declared after it: members are initialised in
  // declaration order.
  const fs::path dir_ = scratch_.path();
};

TEST_F(ThumbnailFile, FileDecodesToTheRasterWithExactAlpha) {
  for (const auto& [width, height] : {std::pair{1, 1}, std::pair{37, 22}, std::pair{250, 112}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const ThumbnailRaster raster = sampleRaster(width, height, 0);
    const fs::path path = dir_ / "MapThumb.webp";

    const auto saved = saveThumbAsWebP(raster, path.string());
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(*saved, ThumbnailFormat::lossy);

    const auto decoded = decodeFile(path);
    ASSERT_TRUE(decoded.has_value());
    expectMatches(*decoded, raster);
  }
}

TEST_F(ThumbnailFile, ExistingFileIsReplacedWhole) {
  const fs::path path = dir_ / "MapThumb.webp";
  // One MiB is far more than a 40 by 30 thumbnail takes, so overwriting in place without
  // truncating would leave a tail of old bytes.
  ASSERT_TRUE(writeWholeFile(path.string(), std::vector<std::uint8_t>(1 << 20, 0xAB)));
  const ThumbnailRaster raster = sampleRaster(40, 30, 1);

  ASSERT_TRUE(saveThumbAsWebP(raster, path.string()));

  const auto bytes = readWholeFile(path.string());
  ASSERT_TRUE(bytes);
  // The RIFF header counts every byte after its first eight: no old bytes left behind.
  ASSERT_GE(bytes->size(), 12U);
  // The size is little-endian: bytes 0x10, 0x02, 0, 0 give 528, for a file of 536 bytes. The top
  // byte is widened to unsigned first because shifting an int of 128 or more by 24 would reach the
  // sign bit.
  const std::uint32_t riffSize = (*bytes)[4] | ((*bytes)[5] << 8) | ((*bytes)[6] << 16) |
                                 (static_cast<std::uint32_t>((*bytes)[7]) << 24);
  EXPECT_EQ(bytes->size(), std::size_t{riffSize} + 8);
  const auto decoded = decodeWebP(*bytes);
  ASSERT_TRUE(decoded.has_value());
  expectMatches(*decoded, raster);
}

TEST_F(ThumbnailFile, FailuresWriteNothing) {
  constexpr std::int64_t huge = std::int64_t{1} << 62;
  struct Case {
    const char* name;
    std::int64_t width, height;
    std::size_t bytes;  // of opaque white
    std::string message;
  };
  // The expected length is width * height * 4, worked out without wrapping: 2^62 * 4 * 4 is 2^66,
  // which 64 bits would turn into 0 and so match the empty buffer. The later rows have matching
  // lengths, such as -1 * -4 * 4 = 16, so they get past that check and must be refused by the
  // encoder. WebP sides end at 16383, one below the sizes used here.
  const std::vector<Case> cases = {
      {"one byte short", 10, 10, 399, "invalid thumb data length: expected 400, got 399"},
      {"one byte over", 11, 9, 400, "invalid thumb data length: expected 396, got 400"},
      {"a product past 64 bits", huge, 4, 0,
       "invalid thumb data length: expected 73786976294838206464, got 0"},
      {"empty raster", 0, 7, 0, "failed to encode WebP: webpEncodeRGBA: bad arguments"},
      {"no rows of a huge width", huge, 0, 0,
       "failed to encode WebP: webpEncodeRGBA: bad arguments"},
      {"negative sides", -1, -4, 16, "failed to encode WebP: webpEncodeRGBA: bad arguments"},
      {"wider than WebP allows", 16384, 1, 16384 * 4,
       "failed to encode WebP: webpEncodeRGBA: bad dimension"},
      {"taller than WebP allows", 1, 16384, 16384 * 4,
       "failed to encode WebP: webpEncodeRGBA: bad dimension"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / "MapThumb.webp";
    ByteBuffer pixels = ByteBuffer::uninitialised(c.bytes);
    std::fill(pixels.begin(), pixels.end(), std::uint8_t{255});
    const ThumbnailRaster raster{c.width, c.height, std::move(pixels)};
    const auto result = saveThumbAsWebP(raster, path.string());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.message);
    // The cases share one path and nothing is removed between them, so a file left by any case
    // would show here.
    EXPECT_FALSE(fs::exists(path));
  }
}

TEST_F(ThumbnailFile, WriteErrorIsPassedOnUnchanged) {
  // The folder "missing" is never created, so the file cannot be opened for writing.
  const std::string path = (dir_ / "missing" / "MapThumb.webp").string();
  const ThumbnailRaster raster = sampleRaster(8, 8, 0);

  const auto result = saveThumbAsWebP(raster, path);

  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("open ")) << result.error().message;
  // Writing to the same path without a thumbnail gives the message to compare with, so the test
  // needs no system error text of its own.
  const auto direct = writeWholeFile(path, std::vector<std::uint8_t>{1});
  ASSERT_FALSE(direct);
  EXPECT_EQ(result.error().message, direct.error().message);
}

// Every map's job encodes its own thumbnail at the same time as the others.
TEST_F(ThumbnailFile, ParallelEncodesEachDecode) {
  constexpr int jobs = 4;
  std::vector<ThumbnailRaster> rasters;
  // Each job has its own size and seed, from 120 by 60 up to 150 by 72, so results that got mixed
  // up between threads would not match.
  for (int i = 0; i < jobs; ++i) rasters.push_back(sampleRaster(120 + 10 * i, 60 + 4 * i, i));
  // Sized before any thread starts: each job assigns its own element and the vector never
  // reallocates, so no lock is needed.
  std::vector<terrain::expected<ThumbnailFormat, Error>> results(jobs);
  std::vector<std::thread> threads;
  for (int i = 0; i < jobs; ++i) {
    // The index is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      results[static_cast<std::size_t>(i)] =
          saveThumbAsWebP(rasters[static_cast<std::size_t>(i)],
                          (dir_ / ("Map" + std::to_string(i) + "Thumb.webp")).string());
    });
  }
  // Results and files are read only after every thread has ended.
  for (auto& thread : threads) thread.join();

  for (int i = 0; i < jobs; ++i) {
    SCOPED_TRACE("job " + std::to_string(i));
    const auto index = static_cast<std::size_t>(i);
    ASSERT_TRUE(results[index]) << results[index].error().message;
    EXPECT_EQ(*results[index], ThumbnailFormat::lossy);
    const auto decoded = decodeFile(dir_ / ("Map" + std::to_string(i) + "Thumb.webp"));
    ASSERT_TRUE(decoded.has_value());
    expectMatches(*decoded, rasters[index]);
  }
}

}  // namespace
