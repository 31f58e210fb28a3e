// The executable killed with SIGKILL at random moments while it replaces the outputs of an
// earlier run: every output present afterwards must be complete and equal to a complete run's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/packed_map_check.h"
#include "support/run_terrain_gen.h"
#include "support/scratch_files.h"

using namespace terrain;

namespace fs = std::filesystem;

namespace {

// The smallest shipped map, so that a run takes a moment even under the sanitizers. The other
// maps of the list have no image here and fail at once.
constexpr std::array<const char*, 1> mapNames = {"Orkney"};
constexpr std::array<const char*, 3> suffixes = {".bin", "Mini.bin", "Thumb.webp"};

std::uint32_t littleEndian(const std::string& bytes, std::size_t at, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    value |= std::uint32_t{static_cast<std::uint8_t>(bytes[at + i])} << (8 * i);
  }
  return value;
}

// Complete by its own header: a packed grid is 4 + width x height bytes, a WebP file's RIFF size
// counts every byte after the first eight.
bool isComplete(const std::string& file, const std::string& bytes) {
  if (file.ends_with(".bin")) {
    return bytes.size() >= 4 &&
           bytes.size() == 4 + std::size_t{littleEndian(bytes, 0, 2)} * littleEndian(bytes, 2, 2);
  }
  return bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 &&
         bytes.compare(8, 4, "WEBP") == 0 &&
         bytes.size() == 8 + std::size_t{littleEndian(bytes, 4, 4)};
}

// Short enough to see most changes, long enough to leave the processor to the run.
constexpr std::chrono::microseconds pollInterval(100);

struct KilledRun : ::testing::Test {
  const test_support::TempDir scratch{"killed_run_test"};
  const fs::path root = scratch.path();
  fs::path mapsDir = root / "resources" / "maps";

  void SetUp() override {
    fs::create_directories(mapsDir);
    for (const char* name : mapNames) {
      fs::copy_file(fs::path(TERRAIN_MAPS_DIR) / (std::string(name) + ".png"),
                    mapsDir / (std::string(name) + ".png"));
    }
  }

  // Output file name -> bytes, for the outputs present now.
  std::map<std::string, std::string> outputs() const {
    std::map<std::string, std::string> found;
    for (const char* name : mapNames) {
      for (const char* suffix : suffixes) {
        const std::string file = std::string(name) + suffix;
        if (fs::exists(mapsDir / file)) found[file] = test_support::readFileText(mapsDir / file);
      }
    }
    return found;
  }

  void removeOutputs() const {
    for (const auto& [file, bytes] : outputs()) fs::remove(mapsDir / file);
  }

  void putOutputs(const std::map<std::string, std::string>& files) const {
    for (const auto& [file, bytes] : files)
      std::ofstream(mapsDir / file, std::ios::binary) << bytes;
  }

  // Every file but the images, with its size: a new file, a rename or a write shows as a change.
  using Snapshot = std::vector<std::pair<std::string, std::uintmax_t>>;
  Snapshot snapshot() const {
    Snapshot files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(mapsDir, ec)) {
      if (entry.path().extension() == ".png") continue;
      files.emplace_back(entry.path().filename().string(), entry.file_size(ec));
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  std::vector<std::string> temporaryFiles() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(mapsDir)) {
      if (entry.path().filename().string().starts_with(".")) {
        found.push_back(entry.path().filename().string());
      }
    }
    return found;
  }
};

}  // namespace

TEST_F(KilledRun, EveryOutputLeftIsCompleteAndEqualToACompleteRun) {
  // The complete run: its bytes are the reference, and the number of changes seen in the folder
  // while it writes sets the range of moments to kill at.
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(devNull, 0);
  const pid_t first = test_support::startTerrainGen(root, devNull, devNull);
  ASSERT_GT(first, 0);
  int changes = 0;
  int status = 0;
  for (Snapshot seen = snapshot(); ::waitpid(first, &status, WNOHANG) == 0;) {
    std::this_thread::sleep_for(pollInterval);
    if (Snapshot now = snapshot(); now != seen) {
      ++changes;
      seen = std::move(now);
    }
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "the maps without an image fail";
  const std::map<std::string, std::string> reference = outputs();
  ASSERT_EQ(reference.size(), mapNames.size() * suffixes.size());
  for (const auto& [file, bytes] : reference) ASSERT_TRUE(isComplete(file, bytes)) << file;
  for (const char* name : mapNames) {
    const std::string base = (mapsDir / name).string();
    const auto report = test_support::checkPackedMap(base + ".bin", base + "Mini.bin", nullptr);
    EXPECT_EQ(report.failures, 0U)
        << name << ": " << ::testing::PrintToString(report.firstFailures);
  }
  ASSERT_GT(changes, 0);

  std::random_device seedSource;
  const unsigned seed = seedSource();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Each run is killed a random moment (up to 3 ms) after the k-th change it makes in the folder,
  // k at random: while it writes, whatever the speed of the build and the machine. After the
  // last change a run ends at once, so k stops one short of it.
  std::uniform_int_distribution<int> killAfter(1, std::max(1, changes - 1));
  std::uniform_int_distribution<int> extraMicros(0, 3000);

  constexpr int kills = 8;
  int killedWhileRunning = 0;
  int filesChecked = 0;
  int run = 0;
  for (; killedWhileRunning < kills && run < 4 * kills; ++run) {
    // Half the runs replace the complete files of an earlier run, half start with none.
    const bool earlierRun = run % 2 == 0;
    removeOutputs();
    if (earlierRun) putOutputs(reference);

    const int k = killAfter(random);
    const pid_t pid = test_support::startTerrainGen(root, devNull, devNull);
    ASSERT_GT(pid, 0);
    bool ended = false;
    int seenChanges = 0;
    for (Snapshot seen = snapshot(); seenChanges < k && !ended;) {
      ended = ::waitpid(pid, &status, WNOHANG) == pid;
      std::this_thread::sleep_for(pollInterval);
      if (Snapshot now = snapshot(); now != seen) {
        ++seenChanges;
        seen = std::move(now);
      }
    }
    if (!ended) {
      std::this_thread::sleep_for(std::chrono::microseconds(extraMicros(random)));
      ::kill(pid, SIGKILL);
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    }
    if (WIFSIGNALED(status)) ++killedWhileRunning;

    const auto left = outputs();
    if (earlierRun) {
      EXPECT_EQ(left.size(), reference.size()) << "run " << run;
    }
    for (const auto& [file, bytes] : left) {
      ++filesChecked;
      EXPECT_TRUE(isComplete(file, bytes)) << "run " << run << ": " << file;
      EXPECT_TRUE(bytes == reference.at(file)) << "run " << run << ": " << file;
    }
  }
  ::close(devNull);
  // A run that ended before its kill shows nothing; there must be enough of the others.
  EXPECT_EQ(killedWhileRunning, kills);
  std::printf("%d runs, %d killed while running (%d changes in a complete run), %d files checked\n",
              run, killedWhileRunning, changes, filesChecked);

  // A complete run afterwards removes what the killed ones left behind.
  const test_support::RunResult after = test_support::runTerrainGen(root);
  EXPECT_EQ(after.status, 1);
  EXPECT_EQ(outputs(), reference);
  EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
}
