#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webp/decode.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/file_io.h"
#include "encode/thumbnail_raster.h"
#include "encode/webp_encode.h"
#include "grid/terrain_grid.h"
#include "support/log_capture.h"
#include "support/scratch_files.h"
#include "support/text_grid.h"
#include "terrain_gen.h"
#include "write/staged_file.h"
#include "write/thumbnail_file.h"

using namespace terrain;

namespace {

namespace fs = std::filesystem;

struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

std::optional<Decoded> decodeWebP(std::span<const std::uint8_t> bytes) {
  Decoded out;
  std::uint8_t* pixels = WebPDecodeRGBA(bytes.data(), bytes.size(), &out.width, &out.height);
  if (pixels == nullptr) return std::nullopt;
  out.rgba.assign(pixels, pixels + static_cast<std::size_t>(4 * out.width * out.height));
  WebPFree(pixels);
  return out;
}

std::optional<Decoded> decodeFile(const fs::path& path) {
  auto bytes = readWholeFile(path.string());
  if (!bytes) return std::nullopt;
  return decodeWebP(*bytes);
}

ThumbData thumbOf(const ThumbnailRaster& raster) {
  return {raster.pixels, raster.width, raster.height};
}

// A coastline with lakes and islands, rendered as the pipeline renders mini grids.
ThumbnailRaster sampleRaster(std::int64_t width, std::int64_t height, std::int64_t seed) {
  TerrainGrid grid(width, height);
  for (std::int64_t x = 0; x < width; ++x) {
    for (std::int64_t y = 0; y < height; ++y) {
      Terrain tile;
      const bool island = ((x / 6) + (y / 5) + seed) % 4 == 0;
      tile.Type = (x + seed < width / 2 || island) ? Land : Water;
      tile.Magnitude = tile.Type == Land ? static_cast<double>((x / 4 + y / 4) % 61) / 2.0
                                         : static_cast<double>(x % 25);
      grid.setTile(x, y, tile);
    }
  }
  const test_support::LogCapture quiet;
  return createMapThumbnail(grid, 0.5);
}

// Alpha must survive exactly (transparent water, opaque land). Colour is lossy, and the encoder
// may repaint what lies under transparent pixels, so only land colour is checked, on average: close
// enough to catch a swapped channel order or a wrong palette.
void expectMatches(const Decoded& decoded, const ThumbnailRaster& raster) {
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
  ASSERT_GT(landChannels, 0);
  EXPECT_LE(landError / landChannels, 12.0);
}

class WebPThumbnailTest : public ::testing::Test {
 protected:
  const test_support::TempDir scratch_{"webp_thumbnail_test"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(WebPThumbnailTest, FileDecodesToTheRasterWithExactAlpha) {
  for (const auto& [width, height] : {std::pair{1, 1}, std::pair{37, 22}, std::pair{250, 112}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const ThumbnailRaster raster = sampleRaster(width, height, 0);
    const fs::path path = dir_ / "MapThumb.webp";

    ASSERT_TRUE(saveThumbAsWebP(thumbOf(raster), path.string()));

    const auto decoded = decodeFile(path);
    ASSERT_TRUE(decoded.has_value());
    expectMatches(*decoded, raster);
  }
}

TEST_F(WebPThumbnailTest, ExistingFileIsTruncatedAndReplaced) {
  const fs::path path = dir_ / "MapThumb.webp";
  ASSERT_TRUE(writeWholeFile(path.string(), std::vector<std::uint8_t>(1 << 20, 0xAB)));
  const ThumbnailRaster raster = sampleRaster(40, 30, 1);

  ASSERT_TRUE(saveThumbAsWebP(thumbOf(raster), path.string()));

  const auto bytes = readWholeFile(path.string());
  ASSERT_TRUE(bytes);
  // The RIFF header counts every byte after its first eight: no old bytes left behind.
  ASSERT_GE(bytes->size(), 12U);
  const std::uint32_t riffSize = (*bytes)[4] | ((*bytes)[5] << 8) | ((*bytes)[6] << 16) |
                                 (static_cast<std::uint32_t>((*bytes)[7]) << 24);
  EXPECT_EQ(bytes->size(), std::size_t{riffSize} + 8);
  const auto decoded = decodeWebP(*bytes);
  ASSERT_TRUE(decoded.has_value());
  expectMatches(*decoded, raster);
}

TEST_F(WebPThumbnailTest, FailuresWriteNothing) {
  const std::vector<std::uint8_t> tenByTen(400, 255);
  const std::vector<std::uint8_t> tooWide(16384 * 4, 255);
  struct Case {
    const char* name;
    ThumbData thumb;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"one byte short",
       {std::span(tenByTen).first(399), 10, 10},
       "invalid thumb data length: expected 400, got 399"},
      {"one byte over",
       {std::span(tenByTen), 11, 9},
       "invalid thumb data length: expected 396, got 400"},
      {"empty raster", {{}, 0, 7}, "failed to encode WebP: webpEncodeRGBA: bad arguments"},
      {"wider than WebP allows",
       {tooWide, 16384, 1},
       "failed to encode WebP: webpEncodeRGBA: failed"},
      {"taller than WebP allows",
       {tooWide, 1, 16384},
       "failed to encode WebP: webpEncodeRGBA: failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / "MapThumb.webp";
    const auto result = saveThumbAsWebP(c.thumb, path.string());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_FALSE(fs::exists(path));
  }
}

TEST_F(WebPThumbnailTest, WriteErrorIsPassedOnUnchanged) {
  const std::string path = (dir_ / "missing" / "MapThumb.webp").string();
  const ThumbnailRaster raster = sampleRaster(8, 8, 0);

  const auto result = saveThumbAsWebP(thumbOf(raster), path);

  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("open ")) << result.error().message;
  const auto direct = writeWholeFile(path, std::vector<std::uint8_t>{1});
  ASSERT_FALSE(direct);
  EXPECT_EQ(result.error().message, direct.error().message);
}

TEST(WebPEncodeRGBA, ChecksItsArguments) {
  const std::vector<std::uint8_t> pixels(4 * 3 * 2, 200);  // 3x2, or 2x2 with a padded stride
  struct Case {
    const char* name;
    std::span<const std::uint8_t> pixels;
    std::int64_t width, height, stride;
    float quality;
    bool accepted;
  };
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
      ASSERT_TRUE(encoded) << encoded.error().message;
      const auto decoded = decodeWebP(*encoded);
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(decoded->width, c.width);
      EXPECT_EQ(decoded->height, c.height);
    } else {
      ASSERT_FALSE(encoded);
      EXPECT_EQ(encoded.error().message, "webpEncodeRGBA: bad arguments");
    }
  }
}

// Sizes past int range would wrap to small valid ones (2^32 + 4 becomes 4); they must fail instead
// of reaching libwebp. The pixels are a read-only reservation that is never touched.
TEST(WebPEncodeRGBA, SizesBeyondIntRangeFailWithoutWrapping) {
  constexpr std::int64_t wrap = std::int64_t{1} << 32;
  const auto length = static_cast<std::size_t>(4 * (wrap + 1));
  void* reserved =
      ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) GTEST_SKIP() << "cannot reserve " << length << " bytes";
  const std::span<const std::uint8_t> pixels(static_cast<const std::uint8_t*>(reserved), length);
  struct Case {
    const char* name;
    std::int64_t width, height, stride;
  };
  for (const Case& c : {Case{"stride", 1, 1, wrap + 4}, Case{"height", 1, wrap + 1, 4},
                        Case{"width", wrap + 1, 1, 4 * (wrap + 1)}}) {
    SCOPED_TRACE(c.name);
    const auto encoded = webpEncodeRGBA(pixels, c.width, c.height, c.stride, 45);
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().message, "webpEncodeRGBA: failed");
  }
  ::munmap(reserved, length);
}

// Every map's job encodes its own thumbnail at the same time as the others.
TEST_F(WebPThumbnailTest, ParallelEncodesEachDecode) {
  constexpr int jobs = 4;
  std::vector<ThumbnailRaster> rasters;
  for (int i = 0; i < jobs; ++i) rasters.push_back(sampleRaster(120 + 10 * i, 60 + 4 * i, i));
  std::vector<terrain::expected<void, Error>> results(jobs);
  std::vector<std::thread> threads;
  for (int i = 0; i < jobs; ++i) {
    threads.emplace_back([&, i] {
      results[static_cast<std::size_t>(i)] =
          saveThumbAsWebP(thumbOf(rasters[static_cast<std::size_t>(i)]),
                          (dir_ / ("Map" + std::to_string(i) + "Thumb.webp")).string());
    });
  }
  for (auto& thread : threads) thread.join();

  for (int i = 0; i < jobs; ++i) {
    SCOPED_TRACE("job " + std::to_string(i));
    const auto index = static_cast<std::size_t>(i);
    ASSERT_TRUE(results[index]) << results[index].error().message;
    const auto decoded = decodeFile(dir_ / ("Map" + std::to_string(i) + "Thumb.webp"));
    ASSERT_TRUE(decoded.has_value());
    expectMatches(*decoded, rasters[index]);
  }
}

}  // namespace
