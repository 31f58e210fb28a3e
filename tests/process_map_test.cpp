// The per-map job in this process, with its thumbnail step replaced by one that looks at what the
// job holds and has on disk at that moment, then stages the thumbnail as the job would.
#include "driver/process_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/byte_buffer.h"
#include "support/log_capture.h"
#include "support/png_encoder.h"
#include "support/scratch_files.h"

using namespace terrain;
using namespace terrain::test_support;

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t width = 400, height = 300;

// Sea on the left, land on the right, one one-pixel island and two one-pixel lakes.
std::vector<std::uint8_t> mapPng() {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const bool land = (x >= width / 2) != (x == 20 && y == 20) && !(x == 300 && y % 150 == 50);
      rgba.insert(rgba.end(), {0, 0, static_cast<std::uint8_t>(land ? 170 : 106), 255});
    }
  }
  return encodeRgbaPng(width, height, rgba);
}

struct AtThumbnail {
  static inline fs::path mapsDir;
  static inline std::size_t bytesHeld = 0;
  static inline std::size_t rasterBytes = 0;            // the raster being encoded, which is held
  static inline std::vector<std::uintmax_t> fileSizes;  // every staged file, sorted
  static inline std::optional<Error> fail;

  static expected<StagedThumbnail, Error> stage(const ThumbnailRaster& raster,
                                                const std::string& path) {
    bytesHeld = byteBuffersInUse();
    rasterBytes = raster.pixels.size();
    fileSizes.clear();
    for (const auto& entry : fs::directory_iterator(mapsDir)) {
      if (entry.path().extension() == ".tmp") fileSizes.push_back(entry.file_size());
    }
    std::sort(fileSizes.begin(), fileSizes.end());
    if (fail) return unexpected(*fail);
    return stageThumbAsWebP(raster, path);
  }
};

struct ProcessMap : ::testing::Test {
  const TempDir scratch{"process_map_test"};
  const fs::path mapsDir = scratch.path() / "resources" / "maps";
  const fs::path previous = fs::current_path();
  CompletionCounter counter;
  ErrorQueue queue{1};
  MapOutcome outcome;

  void SetUp() override {
    fs::create_directories(mapsDir);
    writeFileBytes(mapsDir / "Map.png", mapPng());
    fs::current_path(scratch.path());  // the job finds its map below the working directory
    AtThumbnail::mapsDir = mapsDir;
    AtThumbnail::bytesHeld = 0;
    AtThumbnail::rasterBytes = 0;
    AtThumbnail::fileSizes.clear();
    AtThumbnail::fail.reset();
  }
  void TearDown() override { fs::current_path(previous); }

  void run() {
    const LogCapture quiet;
    raiseCounter(counter);
    processMap("Map", counter, queue, outcome, AtThumbnail::stage);
  }
};

// Both grids are on disk, complete, before the thumbnail is encoded, and no longer in memory: the
// only buffer held is the raster being encoded, so its encoding has the room the grids took.
TEST_F(ProcessMap, GridsAreStagedAndReleasedBeforeTheThumbnail) {
  run();

  EXPECT_EQ(AtThumbnail::rasterBytes, std::size_t{width / 4} * (height / 4) * 4);
  EXPECT_EQ(AtThumbnail::bytesHeld, AtThumbnail::rasterBytes);
  EXPECT_EQ(AtThumbnail::fileSizes,
            (std::vector<std::uintmax_t>{4 + (width / 2) * (height / 2), 4 + width * height}));
  EXPECT_FALSE(takeError(queue).has_value());
  EXPECT_EQ(outcome.name, "Map");
  ASSERT_TRUE(outcome.counts.has_value());
  EXPECT_EQ(outcome.counts->Width, width);
  EXPECT_EQ(outcome.counts->Height, height);
  EXPECT_EQ(outcome.counts->IslandsRemoved, 1);
  EXPECT_EQ(outcome.counts->LakesFilled, 2);
  EXPECT_EQ(outcome.thumbnail, ThumbnailFormat::lossy);
  EXPECT_FALSE(outcome.failure.has_value());
  EXPECT_GT(outcome.seconds, 0.0);
  for (const char* file : {"Map.bin", "MapMini.bin", "MapThumb.webp"}) {
    EXPECT_TRUE(fs::exists(mapsDir / file)) << file;
  }
}

// A failed map's outcome carries the error the queue gets, and what the job knew by then.
TEST_F(ProcessMap, AFailedMapsOutcomeHasItsError) {
  AtThumbnail::fail = makeError("no room");
  run();

  const std::optional<MapFailure> failed = takeError(queue);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->error.message, "failed to save thumbnail for Map: no room");
  EXPECT_EQ(outcome.failure, failed->error.message);
  EXPECT_TRUE(outcome.counts.has_value());
  EXPECT_FALSE(outcome.thumbnail.has_value());
}

TEST_F(ProcessMap, AMapWithoutItsImageHasNoCounts) {
  fs::remove(mapsDir / "Map.png");
  run();

  const std::optional<MapFailure> failed = takeError(queue);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(outcome.failure, failed->error.message);
  EXPECT_TRUE(outcome.failure->starts_with("failed to read map file ")) << *outcome.failure;
  EXPECT_FALSE(outcome.counts.has_value());
  EXPECT_FALSE(outcome.thumbnail.has_value());
}

}  // namespace
