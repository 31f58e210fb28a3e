// A power cut must leave each output the old file or the new one: every output gets its name by a
// rename of a file already flushed whole, and its folder is flushed after that rename. No test can
// see a flush by its effects, so terrain-gen runs with support/sync_recorder.cpp preloaded, which
// logs each flush and rename with the inode it touched, whatever the writer names its files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/batch.h"
#include "support/png_encoder.h"
#include "support/run_terrain_gen.h"
#include "support/scratch_files.h"

using namespace terrain;
using namespace terrain::test_support;

namespace fs = std::filesystem;

namespace {

struct Call {
  std::string kind;  // "sync" or "rename"
  long thread = 0;
  std::uintmax_t device = 0;
  std::uintmax_t inode = 0;
  std::intmax_t size = 0;
  bool folder = false;
};

std::vector<Call> readCalls(const fs::path& log) {
  std::vector<Call> calls;
  std::istringstream lines(readFileText(log));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    Call call;
    std::string what;
    fields >> call.kind >> call.thread >> call.device >> call.inode >> call.size >> what;
    call.folder = what == "folder";
    calls.push_back(call);
  }
  return calls;
}

// Sets a variable for the processes started while it lives, then puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// What went wrong with `output`'s way into place, or empty: the last rename of its inode, a flush
// of that inode at its final size before it, and a flush of `folder` after it in the same thread.
std::string checkOutput(const std::vector<Call>& calls, const fs::path& output,
                        const struct stat& folder) {
  struct stat file {};
  if (::stat(output.c_str(), &file) != 0) return "missing";
  const auto same = [](const Call& call, const struct stat& info) {
    return call.device == info.st_dev && call.inode == info.st_ino;
  };
  std::optional<std::size_t> renamedAt;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].kind == "rename" && same(calls[i], file)) renamedAt = i;
  }
  if (!renamedAt) return "never renamed into place";
  bool flushedWhole = false;
  for (std::size_t i = 0; i < *renamedAt; ++i) {
    const Call& call = calls[i];
    if (call.kind == "sync" && !call.folder && same(call, file) && call.size == file.st_size) {
      flushedWhole = true;
    }
  }
  if (!flushedWhole) return "not flushed at its final size before its rename";
  for (std::size_t i = *renamedAt + 1; i < calls.size(); ++i) {
    const Call& call = calls[i];
    if (call.kind == "sync" && call.folder && same(call, folder) &&
        call.thread == calls[*renamedAt].thread) {
      return {};
    }
  }
  return "folder not flushed after the rename";
}

// A first run into an empty folder, then a second over the first one's outputs.
TEST(FlushOrder, EachOutputIsFlushedBeforeItsRenameAndItsFolderAfter) {
  const TempDir scratch("flush_order_test");
  const fs::path mapsDir = scratch.path() / "resources" / "maps";
  fs::create_directories(mapsDir);
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 24 * 16; ++i) {
    const bool land = i % 24 >= 6 && i % 24 < 18 && i / 24 >= 4 && i / 24 < 12;
    rgba.insert(rgba.end(), {0, 0, static_cast<std::uint8_t>(land ? 150 : 106), 255});
  }
  const auto png = encodeRgbaPng(24, 16, rgba);
  for (std::string_view name : maps) writeFileBytes(mapsDir / (std::string(name) + ".png"), png);
  struct stat folder {};
  ASSERT_EQ(::stat(mapsDir.c_str(), &folder), 0);

  const fs::path log = scratch.path() / "calls.log";
  const ScopedEnv preload("LD_PRELOAD", TERRAIN_SYNC_RECORDER);
  const ScopedEnv logPath("TERRAIN_SYNC_LOG", log.string());
  // The sanitizer runtime would otherwise refuse to come after a preloaded library.
  const char* asanOptions = std::getenv("ASAN_OPTIONS");
  const ScopedEnv asan("ASAN_OPTIONS",
                       std::string(asanOptions ? asanOptions : "") + ":verify_asan_link_order=0");

  for (const char* run : {"first run", "second run"}) {
    SCOPED_TRACE(run);
    fs::remove(log);
    const RunResult result = runTerrainGen(scratch.path());
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<Call> calls = readCalls(log);
    for (std::string_view name : maps) {
      for (const char* suffix : {".bin", "Mini.bin", "Thumb.webp"}) {
        const std::string file = std::string(name) + suffix;
        EXPECT_EQ(checkOutput(calls, mapsDir / file, folder), "") << file;
      }
    }
  }
}

}  // namespace
