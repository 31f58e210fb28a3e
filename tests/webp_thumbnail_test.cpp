#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/file_io.h"
#include "encode/thumbnail_raster.h"
#include "encode/webp_encode.h"
#include "encode/webp_encode_thumbnail.h"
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

// Pixels take 4 bytes each, in the order R, G, B, A, and rows have no padding: channel c of pixel
// (x, y) is at 4 * (y * width + x) + c.
struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// Gives nullopt when libwebp cannot decode the bytes. WebPDecodeRGBA hands over a buffer that the
// caller must release, so the pixels are copied into the vector first and then freed with
// WebPFree.
std::optional<Decoded> decodeWebP(std::span<const std::uint8_t> bytes) {
  Decoded out;
  std::uint8_t* pixels = WebPDecodeRGBA(bytes.data(), bytes.size(), &out.width, &out.height);
  if (pixels == nullptr) return std::nullopt;
  out.rgba.assign(pixels, pixels + static_cast<std::size_t>(4 * out.width * out.height));
  WebPFree(pixels);
  return out;
}

// An unreadable file and one that does not decode both give nullopt; the tests treat the two
// alike.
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
      // Integer division makes blocks of 6 by 5 tiles, and each fourth block along a row or column
      // is land. With width 250 and seed 0, the tiles with x below 125 are land anyway; beyond
      // that, (126,15) gives 21 + 3 = 24 and is land, while (126,0) gives 21 and is water. The
      // seed shifts both the coast and the blocks, so different seeds give different pictures.
      const bool island = ((x / 6) + (y / 5) + seed) % 4 == 0;
      tile.Type = (x + seed < width / 2 || island) ? Land : Water;
      // Land rises in half steps from 0 to 30 and water runs from 0 to 24, so the picture has many
      // shades. Tile (100,40), if land, gets (25 + 10) / 2 = 17.5.
      tile.Magnitude = tile.Type == Land ? static_cast<double>((x / 4 + y / 4) % 61) / 2.0
                                         : static_cast<double>(x % 25);
      grid.setTile(x, y, tile);
    }
  }
  // Nothing reads this capture; it only has to live until the rendering has returned.
  const test_support::LogCapture quiet;
  return createMapThumbnail(grid, 0.5);
}

// Alpha must survive exactly (transparent water, opaque land). Colour is lossy, and the encoder
// may repaint what lies under transparent pixels, so only land colour is checked, on average: close
// enough to catch a swapped channel order or a wrong palette.
void expectMatches(const Decoded& decoded, const ThumbnailRaster& raster) {
  // These must stop the helper on failure, because the loop indexes the decoded bytes by the
  // raster's size. They leave only the helper, not the calling test.
  ASSERT_EQ(decoded.width, raster.width);
  ASSERT_EQ(decoded.height, raster.height);
  ASSERT_EQ(decoded.rgba.size(), raster.pixels.size());
  int alphaMismatches = 0;
  double landError = 0;
  int landChannels = 0;
  for (std::size_t i = 0; i < raster.pixels.size(); i += 4) {
    if (decoded.rgba[i + 3] != raster.pixels[i + 3]) ++alphaMismatches;
    if (raster.pixels[i + 3] != 255) continue;
    // Three channels are counted per opaque pixel. Two land pixels that are off by 6 in every
    // channel give 36 / 6, an average of 6.
    for (std::size_t c = 0; c < 3; ++c, ++landChannels) {
      // Both bytes are promoted to int before the subtraction, so 10 - 200 is -190 and counts as
      // 190 instead of wrapping.
      landError += std::abs(decoded.rgba[i + c] - raster.pixels[i + c]);
    }
  }
  EXPECT_EQ(alphaMismatches, 0);
  // Without an opaque pixel the average would divide by zero, so a sample raster for this helper
  // needs some land.
  ASSERT_GT(landChannels, 0);
  EXPECT_LE(landError / landChannels, 12.0);
}

class WebPThumbnailTest : public ::testing::Test {
 protected:
  // scratch_ must stay declared before dir_: members are initialised in order of declaration, and
  // dir_ is read from scratch_. GoogleTest builds a new fixture for each test, so tests do not
  // share these members.
  const test_support::TempDir scratch_{"webp_thumbnail_test"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(WebPThumbnailTest, FileDecodesToTheRasterWithExactAlpha) {
  // At 1 by 1 the coast rule gives no land, since width / 2 is 0; only the block rule makes tile
  // (0,0) land, which expectMatches depends on. The three sizes are written to the same path one
  // after the other.
  for (const auto& [width, height] : {std::pair{1, 1}, std::pair{37, 22}, std::pair{250, 112}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const ThumbnailRaster raster = sampleRaster(width, height, 0);
    const fs::path path = dir_ / "MapThumb.webp";

    const auto saved = saveThumbAsWebP(thumbOf(raster), path.string());
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(*saved, ThumbnailFormat::lossy);

    const auto decoded = decodeFile(path);
    ASSERT_TRUE(decoded.has_value());
    expectMatches(*decoded, raster);
  }
}

TEST_F(WebPThumbnailTest, ExistingFileIsTruncatedAndReplaced) {
  const fs::path path = dir_ / "MapThumb.webp";
  // A megabyte of filler is far more than a 40 by 30 picture needs, so a write that did not
  // truncate would leave a tail behind.
  ASSERT_TRUE(writeWholeFile(path.string(), std::vector<std::uint8_t>(1 << 20, 0xAB)));
  const ThumbnailRaster raster = sampleRaster(40, 30, 1);

  ASSERT_TRUE(saveThumbAsWebP(thumbOf(raster), path.string()));

  const auto bytes = readWholeFile(path.string());
  ASSERT_TRUE(bytes);
  // The RIFF header counts every byte after its first eight: no old bytes left behind.
  ASSERT_GE(bytes->size(), 12U);
  // The size is stored in bytes 4 to 7, lowest byte first: 34 12 00 00 in hex is 4660, for a file
  // of 4668 bytes. The top byte is made unsigned before the shift, because a shift by 24 could
  // otherwise reach the sign bit of an int.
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
  // The first two cases stop at the length check, which wants exactly 4 * width * height bytes:
  // 400 for 10 by 10 and 396 for 11 by 9. The other three pass it. The empty raster expects 0
  // bytes and has 0, so the encoder is what refuses it; a side of 16384 is one more than WebP
  // allows, so libwebp's limit applies. The same path serves all cases, since none may create the
  // file.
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
  // The missing directory is not created, so encoding succeeds and opening the file fails. Writing
  // to the same path directly must give the same message, which shows that saveThumbAsWebP adds no
  // prefix of its own here, unlike for encoder errors.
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
  // The accepted rows need at most the 24 bytes available, and the rejected ones each break a
  // single rule. An encoder that rounded or clamped a bad value would return a picture and fail
  // here.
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
    // A quality of -1 is skipped because the remaining arguments of that case are valid, so the
    // lossless encoder would accept them.
    if (c.quality >= 0) {  // the lossless adapter takes no quality; its other checks are the same
      const auto lossless = webpEncodeLosslessRGBA(c.pixels, c.width, c.height, c.stride);
      EXPECT_EQ(lossless.has_value(), c.accepted);
      if (!c.accepted && !lossless) {
        EXPECT_EQ(lossless.error(), WebPFailure::badArguments);
      }
    }
  }
}

// Sizes past int range would wrap to small valid ones (2^32 + 4 becomes 4); they must fail instead
// of reaching libwebp. The pixels are a read-only reservation that is never touched.
TEST(WebPEncodeRGBA, SizesBeyondIntRangeFailWithoutWrapping) {
  constexpr std::int64_t wrap = std::int64_t{1} << 32;
  // The span covers the largest case in full, 4 * (2^32 + 1) bytes. The arguments are therefore
  // consistent with each other, and the expected error is failed, not badArguments.
  const auto length = static_cast<std::size_t>(4 * (wrap + 1));
  void* reserved =
      ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // mmap reports failure by MAP_FAILED, not by a null pointer. Where so much address space is not
  // to be had, the test is skipped.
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
    EXPECT_EQ(encoded.error(), WebPFailure::failed);
    const auto lossless = webpEncodeLosslessRGBA(pixels, c.width, c.height, c.stride);
    ASSERT_FALSE(lossless);
    EXPECT_EQ(lossless.error(), WebPFailure::failed);
  }
  ::munmap(reserved, length);
}

// Every map's job encodes its own thumbnail at the same time as the others.
TEST_F(WebPThumbnailTest, ParallelEncodesEachDecode) {
  constexpr int jobs = 4;
  std::vector<ThumbnailRaster> rasters;
  // The rasters are built before a thread starts, with sizes from 120 by 60 up to 150 by 72 and a
  // different seed each, so a file that got another job's picture would not match its raster.
  for (int i = 0; i < jobs; ++i) rasters.push_back(sampleRaster(120 + 10 * i, 60 + 4 * i, i));
  std::vector<terrain::expected<ThumbnailFormat, Error>> results(jobs);
  std::vector<std::thread> threads;
  for (int i = 0; i < jobs; ++i) {
    // i is captured by value because the loop goes on changing it. The vectors are captured by
    // reference: results already has its full length, so each thread writes its own element and
    // nothing is reallocated.
    threads.emplace_back([&, i] {
      results[static_cast<std::size_t>(i)] =
          saveThumbAsWebP(thumbOf(rasters[static_cast<std::size_t>(i)]),
                          (dir_ / ("Map" + std::to_string(i) + "Thumb.webp")).string());
    });
  }
  // All threads are joined before a result is read, and before an ASSERT can leave the test:
  // destroying a thread that is still joinable ends the program.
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

// Every byte random, alpha included (not only 0 and 255): what no palette would give, so that a
// conversion or a cleanup that the thumbnails happen not to exercise still shows.
std::vector<std::uint8_t> noise(std::size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> out(bytes);
  for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

std::vector<std::uint8_t> simpleEncoderBytes(std::span<const std::uint8_t> pixels, int width,
                                             int height, int stride, float quality) {
  std::uint8_t* raw = nullptr;
  // The size is 0 when libwebp fails, which gives an empty vector and so a mismatch, not a false
  // success.
  const std::size_t size = WebPEncodeRGBA(pixels.data(), width, height, stride, quality, &raw);
  std::vector<std::uint8_t> bytes(raw, raw + size);
  WebPFree(raw);
  return bytes;
}

// The advanced interface is used only to learn why an encoding fails; where libwebp's simple
// encoder succeeds, the file must be its bytes exactly.
TEST(WebPEncodeRGBA, BytesEqualLibwebpsSimpleEncoder) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> pixels;
    int width, height, stride;
  };
  std::vector<Case> cases;
  for (const auto& [width, height, seed] : {std::tuple{2, 2, 0}, std::tuple{37, 22, 1},
                                            std::tuple{250, 112, 2}, std::tuple{301, 77, 3}}) {
    ThumbnailRaster raster = sampleRaster(width, height, seed);
    const int w = static_cast<int>(raster.width), h = static_cast<int>(raster.height);
    cases.push_back({"map " + std::to_string(w) + "x" + std::to_string(h), std::vector<std::uint8_t>(raster.pixels.begin(), raster.pixels.end()),
                     w, h, 4 * w});
  }
  cases.push_back({"noise 64x48", noise(64 * 48 * 4, 7), 64, 48, 64 * 4});
  // 33 pixels fill 132 bytes of each 160-byte row. The padding is noise as well, so reading it as
  // picture would change the output.
  cases.push_back({"noise 33x17, rows padded", noise(40 * 17 * 4, 8), 33, 17, 40 * 4});
  cases.push_back({"all transparent", std::vector<std::uint8_t>(50 * 30 * 4, 0), 50, 30, 200});
  for (const Case& c : cases) {
    // Covers both ends of the quality range and the value that thumbnails are encoded with.
    for (const float quality : {0.0F, thumbnailWebPQuality, 100.0F}) {
      SCOPED_TRACE(c.name + " at quality " + std::to_string(quality));
      const auto ours = webpEncodeRGBA(c.pixels, c.width, c.height, c.stride, quality);
      ASSERT_TRUE(ours) << webpFailureError(ours.error()).message;
      EXPECT_EQ(*ours, simpleEncoderBytes(c.pixels, c.width, c.height, c.stride, quality));
    }
  }
}

// The fallback keeps every pixel, the colour under alpha 0 too.
TEST(WebPEncodeLossless, DecodesToExactlyTheRaster) {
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
    for (std::int64_t y = 0; y < c.height; ++y) {
      // Copies only the picture part of each row, since the decoded pixels have no padding to
      // compare with.
      const auto row = c.pixels.subspan(static_cast<std::size_t>(y * c.stride),
                                        static_cast<std::size_t>(4 * c.width));
      rows.insert(rows.end(), row.begin(), row.end());
    }
    EXPECT_EQ(decoded->rgba, rows);
  }
}

TEST(WebPEncodeLossless, StopsWhenCancelled) {
  const ThumbnailRaster raster = sampleRaster(250, 112, 5);
  // The flag is already set when the encoding starts, so no second thread and no timing is
  // involved.
  const std::atomic<bool> cancel{true};
  const auto encoded =
      webpEncodeLosslessRGBA(raster.pixels, raster.width, raster.height, 4 * raster.width, &cancel);
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error(), WebPFailure::cancelled);
}

// Stand-ins for libwebp in the choice between the encodings. The lossy one gives one byte or the
// failure the test sets; the lossless one gives two bytes or the failure the test sets, and, when
// it runs alongside (it has a cancel flag), first waits a while for that flag so that the test
// sees whether the lossy result called it off.
struct StandIns {
  // The encoders are static functions, so the test steers them through static fields. The two
  // failure fields are plain because they are set before the call and only read during it. The
  // other two are atomic, as the lossless encoder may run on another thread. Values outlast a
  // test, so each test sets the ones it depends on.
  static inline std::optional<WebPFailure> lossyFails;
  static inline std::optional<WebPFailure> losslessFails;
  static inline std::atomic<int> losslessCalls{0};
  static inline std::atomic<bool> losslessCancelled{false};

  static expected<std::vector<std::uint8_t>, WebPFailure> lossy(std::span<const std::uint8_t>,
                                                                std::int64_t, std::int64_t,
                                                                std::int64_t, float quality) {
    EXPECT_EQ(quality, thumbnailWebPQuality);
    if (lossyFails) return unexpected(*lossyFails);
    return std::vector<std::uint8_t>{1};
  }

  static expected<std::vector<std::uint8_t>, WebPFailure> lossless(
      std::span<const std::uint8_t>, std::int64_t, std::int64_t, std::int64_t,
      const std::atomic<bool>* cancel) {
    ++losslessCalls;
    // Without a cancel flag the loop is skipped and the answer comes at once. With one, it polls
    // about once a millisecond for up to 200 rounds. If lossy overflows, the flag should stay
    // unset, so the full wait passes and the result follows; if the flag is never set where it
    // should be, losslessCancelled stays false and the test sees it.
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
};

// Lossless only where lossy VP8 cannot hold the picture's first partition; every other refusal
// stays the error it was. Alongside (a picture above the size limit, here 0 pixels), the lossless
// encoding starts at once, the choice is the same, and it is cancelled where it is not needed.
TEST(ThumbnailChoice, FallsBackOnlyOnFirstPartitionOverflow) {
  struct Case {
    const char* name;
    std::optional<WebPFailure> lossy, lossless;
    std::optional<ThumbnailFormat> chosen;  // none: the error below
    std::string error;
  };
  // Only firstPartition may lead to the lossless encoder. If that fails too, the message names
  // webpEncodeLosslessRGBA; for other refusals it names webpEncodeRGBA, even though a lossless
  // result could have been had.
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
  constexpr ThumbnailEncoders standIns{StandIns::lossy, StandIns::lossless};
  for (const bool alongside : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (alongside ? ", alongside" : ", after"));
      StandIns::lossyFails = c.lossy;
      StandIns::losslessFails = c.lossless;
      StandIns::losslessCalls = 0;
      StandIns::losslessCancelled = false;

      // The picture has 16 pixels. That is above a limit of 0, so lossless starts together with
      // lossy; with the normal limit it may start only after lossy has overflowed.
      const auto result = encodeThumbnailWebP(pixels, 4, 4, 16, standIns,
                                              alongside ? 0 : losslessAlongsideAbovePixels);

      const bool needed = c.lossy == WebPFailure::firstPartition;
      // After a lossy result, lossless runs only if needed; alongside, it runs once in each case
      // and is called off unless needed. Both fields are read right after the call, so the
      // lossless run must have ended by the time encodeThumbnailWebP returns.
      EXPECT_EQ(StandIns::losslessCalls, alongside || needed ? 1 : 0);
      EXPECT_EQ(StandIns::losslessCancelled.load(), alongside && !needed);
      if (!c.chosen) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.error);
        continue;
      }
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(result->format, *c.chosen);
      // One byte against two: the contents show which encoder's output was returned, independently
      // of the format reported.
      const std::vector<std::uint8_t> lossyBytes{1}, losslessBytes{2, 2};
      EXPECT_EQ(result->bytes, c.chosen == ThumbnailFormat::lossy ? lossyBytes : losslessBytes);
    }
  }
}

// With libwebp's real lossless encoder behind an overflowing lossy one: the file is the whole
// raster, same size, every byte.
TEST(ThumbnailChoice, FallbackFileIsTheRasterExactly) {
  const ThumbnailRaster raster = sampleRaster(301, 77, 6);
  StandIns::lossyFails = WebPFailure::firstPartition;
  // The first limit is the normal one, the second makes both encodings start together. The file
  // must be the same picture either way, so an encoder that is handed a cancel flag nobody sets
  // has to finish its work.
  for (const std::int64_t alongsideAbove : {losslessAlongsideAbovePixels, std::int64_t{0}}) {
    const auto result =
        encodeThumbnailWebP(raster.pixels, raster.width, raster.height, 4 * raster.width,
                            {StandIns::lossy, webpEncodeLosslessRGBA}, alongsideAbove);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->format, ThumbnailFormat::lossless);
    const auto decoded = decodeWebP(result->bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, raster.width);
    EXPECT_EQ(decoded->height, raster.height);
    // Exact equality is possible only because the fallback is lossless; expectMatches, with its
    // tolerance for colour, would let small changes pass.
    EXPECT_TRUE(std::ranges::equal(decoded->rgba, raster.pixels));
  }
}

}  // namespace
