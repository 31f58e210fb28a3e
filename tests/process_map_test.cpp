// The per-map job in this process, with its thumbnail step replaced by one that looks at what the
// job holds and has on disk at that moment, then stages the thumbnail as the job would.
#include "driver/process_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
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

// Every staged file in `dir`, by size.
std::vector<std::uintmax_t> stagedSizes(const fs::path& dir) {
  std::vector<std::uintmax_t> sizes;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".tmp") sizes.push_back(entry.file_size());
  }
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

const std::vector<std::uintmax_t> gridSizes = {4 + (width / 2) * (height / 2), 4 + width* height};
constexpr std::int64_t thumbPixels = std::int64_t{width / 4} * (height / 4);

// The stand-in thumbnail step: what the job holds and has on disk when it runs, then the
// thumbnail staged as the job would stage it.
struct AtThumbnail {
  fs::path mapsDir;
  bool called = false;
  std::size_t bytesHeld = 0;
  std::size_t rasterBytes = 0;            // the raster being encoded, which is held
  std::vector<std::uintmax_t> fileSizes;  // every staged file, sorted
  bool waitForGrids = false;  // until both are staged whole, or a minute has passed
  std::optional<Error> fail;

  expected<StagedThumbnail, Error> stage(const ThumbnailRaster& raster, const std::string& path) {
    called = true;
    bytesHeld = byteBuffersInUse();
    rasterBytes = raster.pixels.size();
    fileSizes = stagedSizes(mapsDir);
    // Only a guard against a job that never writes the grids while this step runs; the test
    // fails by the sizes, not by the time.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (waitForGrids && fileSizes != gridSizes && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      fileSizes = stagedSizes(mapsDir);
    }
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
  AtThumbnail atThumbnail;

  void SetUp() override {
    fs::create_directories(mapsDir);
    writeFileBytes(mapsDir / "Map.png", mapPng());
    fs::current_path(scratch.path());  // the job finds its map below the working directory
    reset();
  }
  void TearDown() override { fs::current_path(previous); }

  void reset() {
    atThumbnail = AtThumbnail();
    atThumbnail.mapsDir = mapsDir;
    outcome = MapOutcome{};
  }

  void run(std::int64_t thumbnailBesideUpToPixels = thumbnailBesideGridsUpToPixels) {
    const LogCapture quiet;
    raiseCounter(counter);
    processMap(
        "Map", counter, queue, outcome,
        [this](const ThumbnailRaster& raster, const std::string& path) {
          return atThumbnail.stage(raster, path);
        },
        thumbnailBesideUpToPixels);
  }
};

// Above the size for encoding the thumbnail beside the grids, both grids are on disk, complete,
// before the thumbnail is encoded, and no longer in memory: the only buffer held is the raster
// being encoded, so its encoding has the room the grids took.
TEST_F(ProcessMap, GridsAreStagedAndReleasedBeforeTheThumbnail) {
  run(thumbPixels - 1);

  EXPECT_EQ(atThumbnail.rasterBytes, std::size_t{width / 4} * (height / 4) * 4);
  EXPECT_EQ(atThumbnail.bytesHeld, atThumbnail.rasterBytes);
  EXPECT_EQ(atThumbnail.fileSizes, gridSizes);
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

// Up to that size (the limit included), the grids are written while the thumbnail step runs: it
// can wait for both to be staged whole, which it would wait for in vain if they came after it.
// The files are the same as those made one step after the other.
TEST_F(ProcessMap, GridsAreWrittenWhileTheThumbnailIsMade) {
  run(thumbPixels - 1);
  ASSERT_FALSE(takeError(queue).has_value());
  std::vector<std::string> inTurn;
  for (const char* file : {"Map.bin", "MapMini.bin", "MapThumb.webp"}) {
    inTurn.push_back(readFileText(mapsDir / file));
    fs::remove(mapsDir / file);
  }

  reset();
  atThumbnail.waitForGrids = true;
  run(thumbPixels);

  EXPECT_EQ(atThumbnail.fileSizes, gridSizes);
  EXPECT_FALSE(takeError(queue).has_value());
  EXPECT_FALSE(outcome.failure.has_value());
  EXPECT_EQ(outcome.thumbnail, ThumbnailFormat::lossy);
  std::size_t i = 0;
  for (const char* file : {"Map.bin", "MapMini.bin", "MapThumb.webp"}) {
    EXPECT_EQ(readFileText(mapsDir / file), inTurn[i++]) << file;
  }
  EXPECT_EQ(stagedSizes(mapsDir), std::vector<std::uintmax_t>{});
}

// Whichever way the steps run, a map fails with the first failure in the order main map, mini
// map, thumbnail, and leaves no file: neither an output nor a staged one, the thumbnail staged
// beside a grid that failed included. Beside the grids the thumbnail step runs even when a grid
// fails; after them, only when both are staged.
TEST_F(ProcessMap, FailuresComeInTheStepsOrderAndLeaveNothingStaged) {
  const std::string mainMap = "failed to write main map for Map: open " +
                              (mapsDir / "Map.bin").string() + ": is a directory";
  const std::string miniMap = "failed to write mini map for Map: open " +
                              (mapsDir / "MapMini.bin").string() + ": is a directory";
  const std::string thumb = "failed to save thumbnail for Map: no room";
  struct Case {
    const char* what;
    const char* unwritable;  // a folder in this output's place, or none
    bool thumbnailFails;
    const std::string& message;
  };
  for (const Case& c :
       {Case{"main map", "Map.bin", false, mainMap},
        Case{"mini map", "MapMini.bin", false, miniMap}, Case{"thumbnail", nullptr, true, thumb},
        Case{"main map and thumbnail", "Map.bin", true, mainMap},
        Case{"mini map and thumbnail", "MapMini.bin", true, miniMap}}) {
    for (const bool beside : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (beside ? ", beside the grids" : ", after the grids"));
      reset();
      for (const char* file : {"Map.bin", "MapMini.bin", "MapThumb.webp"}) {
        fs::remove_all(mapsDir / file);
      }
      if (c.unwritable != nullptr) fs::create_directory(mapsDir / c.unwritable);
      if (c.thumbnailFails) atThumbnail.fail = makeError("no room");
      run(beside ? thumbPixels : thumbPixels - 1);

      const std::optional<MapFailure> failed = takeError(queue);
      ASSERT_TRUE(failed.has_value());
      EXPECT_EQ(failed->error.message, c.message);
      EXPECT_EQ(outcome.failure, c.message);
      EXPECT_TRUE(outcome.counts.has_value());
      EXPECT_FALSE(outcome.thumbnail.has_value());
      EXPECT_EQ(atThumbnail.called, beside || c.unwritable == nullptr);
      for (const char* file : {"Map.bin", "MapMini.bin", "MapThumb.webp"}) {
        if (c.unwritable == nullptr || std::string_view(file) != c.unwritable) {
          EXPECT_FALSE(fs::exists(mapsDir / file)) << file;
        }
      }
      EXPECT_EQ(stagedSizes(mapsDir), std::vector<std::uintmax_t>{});
    }
  }
}

// A failed map's outcome carries the error the queue gets, and what the job knew by then.
TEST_F(ProcessMap, AFailedMapsOutcomeHasItsError) {
  atThumbnail.fail = makeError("no room");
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

// Both readers of a failure get it from the one record: the queue the error itself, the outcome
// its message, each map's in its own outcome.
TEST(RecordMapFailure, AFailureGoesToTheQueueAndTheOutcome) {
  ErrorQueue queue{2};
  MapOutcome first, second;
  recordMapFailure("First", makeError("failed to start the task for First: no threads"), queue,
                   first);
  recordMapFailure("Second", makeError("failed to read map file x"), queue, second);

  EXPECT_EQ(first.name, "First");
  EXPECT_EQ(first.failure, "failed to start the task for First: no threads");
  EXPECT_EQ(second.name, "Second");
  EXPECT_EQ(second.failure, "failed to read map file x");
  EXPECT_FALSE(first.counts.has_value());
  const std::optional<MapFailure> a = takeError(queue);
  const std::optional<MapFailure> b = takeError(queue);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(a->map, "First");
  EXPECT_EQ(a->error.message, *first.failure);
  EXPECT_EQ(b->map, "Second");
  EXPECT_EQ(b->error.message, *second.failure);
  EXPECT_FALSE(takeError(queue).has_value());
}
