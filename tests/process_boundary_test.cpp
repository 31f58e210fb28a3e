// The executable at the edge of the process, as an adversarial user meets it: closed streams,
// readers that go away, resource limits, odd input files, links and mounts in the outputs'
// places, runs side by side in PID namespaces. Each case runs the real terrain-gen through
// /bin/sh in a folder whose maps already have an earlier run's outputs, and checks that every
// output is whole and from one run (the earlier one for a failed map, this one otherwise), that
// every failed map is named, that terrain-gen exits by itself with the status its maps call
// for, and that nothing temporary is left.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "driver/batch.h"
#include "support/png_chunks.h"
#include "support/png_encoder.h"
#include "support/run_terrain_gen.h"
#include "support/scratch_files.h"

using namespace terrain;
using namespace terrain::test_support;

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers reserve terabytes of address space for their shadow memory and keep more of
// their own per allocation.
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

constexpr std::array<const char*, 3> suffixes = {".bin", "Mini.bin", "Thumb.webp"};

// The maps a case runs on: 25 small generated ones (fast), or the shipped ones (the real
// batch's memory).
enum class Maps { small, shipped };

std::string oldContent(const std::string& file) {
  return "earlier run's " + file;
}

void putMaps(const fs::path& mapsDir, Maps maps) {
  fs::create_directories(mapsDir);
  const auto png = smallMapPng();
  for (std::string_view name : terrain::maps) {
    const std::string file = std::string(name) + ".png";
    if (maps == Maps::shipped) {
      fs::copy_file(fs::path(TERRAIN_MAPS_DIR) / file, mapsDir / file);
    } else {
      writeFileBytes(mapsDir / file, png);
    }
  }
}

// A PNG whose header declares `side` x `side` pixels and whose data is a few bytes.
std::vector<std::uint8_t> hugeHeaderPng(std::uint32_t side) {
  return withDeclaredSize(encodePng(8, 1, 8, 0, std::vector<std::uint8_t>(8, 106)), side, side);
}

struct Case {
  std::string name{};  // the test's
  std::string what{};
  // Run by /bin/sh in the working folder, terrain-gen as "$TG"; appends each run's exit status
  // (as the shell sees it: 128 + n for a signal) to the file "status".
  std::string command{};
  std::string statuses{};  // the expected content of "status"
  // Failed maps and a pattern for each one's message; checked when the log reaches the test
  // (terrain-gen's standard error is the shell's and not redirected by the command).
  std::map<std::string, std::string> failures{};
  bool logSeen = true;
  Maps maps = Maps::small;
  bool needsNamespaces = false;    // unshare: root (CAP_SYS_ADMIN)
  bool needsAddressLimit = false;  // ulimit -v: not under a sanitizer
  std::function<void(const fs::path& root, const fs::path& mapsDir)> setup = nullptr;
  std::function<void(const fs::path& root, const fs::path& mapsDir)> check = nullptr;
};

// Test names carry the case's number and what it does, not its bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.what;
}

// Bytes of every output of an ordinary run, per kind of maps.
class ReferenceRuns {
 public:
  const std::string& output(Maps maps, const std::string& file) {
    auto& run = runs_[maps];
    if (!run) {
      run = std::make_unique<TempDir>("process_boundary_reference");
      putMaps(run->path() / "resources" / "maps", maps);
      const RunResult r = runTerrainGen(run->path());
      EXPECT_EQ(r.status, 0) << r.err;
    }
    auto& bytes = files_[{maps, file}];
    if (bytes.empty()) bytes = readFileText(run->path() / "resources" / "maps" / file);
    return bytes;
  }

 private:
  std::map<Maps, std::unique_ptr<TempDir>> runs_;
  std::map<std::pair<Maps, std::string>, std::string> files_;
};

bool canUseNamespaces() {
  const TempDir dir("process_boundary_probe");
  return runShell(dir.path(), "unshare -m -p -f true").status == 0;
}

mode_t modeOf(const fs::path& p) {
  struct stat info {};
  EXPECT_EQ(::lstat(p.c_str(), &info), 0) << p;
  return info.st_mode;
}

const std::string hawaiiPng = "[^ ]*/resources/maps/Hawaii\\.png";

std::vector<Case> cases() {
  return {
      {.name = "StandardErrorClosed",
       .what = "1: standard error closed",
       .command = R"("$TG" 2>&- >out; echo $? >>status)",
       .statuses = "0\n",
       .logSeen = false,
       .check =
           [](const fs::path& root, const fs::path&) {
             EXPECT_EQ(readFileText(root / "out"), "Terrain maps generated successfully\n");
           }},
      {.name = "BothReadersGone",
       .what = "2: the reader of both streams gone after one line",
       .command = R"({ "$TG"; echo $? >>status; } 2>&1 | head -n 1 >/dev/null)",
       .statuses = "0\n",
       .logSeen = false},
      {.name = "OutputReaderGone",
       .what = "2: the reader of standard output gone",
       .command = R"({ "$TG"; echo $? >>status; } | true)",
       .statuses = "0\n"},
      {.name = "OutputFull",
       .what = "2: standard output on a full device",
       .command = R"("$TG" >/dev/full 2>log; echo $? >>status)",
       .statuses = "0\n",
       .logSeen = false,
       .check =
           [](const fs::path& root, const fs::path&) {
             const std::string log = readFileText(root / "log");
             EXPECT_NE(log.find("failed to write the success line: no space left on device"),
                       std::string::npos)
                 << log;
           }},
      {.name = "FileSizeLimit",
       .what = "3: a file size limit that Hawaii's files exceed",
       // 64 blocks of 512 or 1024 bytes, as the shell counts them: more than a 40x30 map's
       // files, less than Hawaii's 90 kB grid.
       .command = R"(ulimit -f 64; "$TG"; echo $? >>status)",
       .statuses = "1\n",
       .failures = {{"Hawaii",
                     "^failed to write main map for Hawaii: write [^ ]*/Hawaii\\.bin: file too "
                     "large$"}},
       .setup =
           [](const fs::path&, const fs::path& mapsDir) {
             writeFileBytes(mapsDir / "Hawaii.png", smallMapPng(300, 300));
           }},
      {.name = "FifoInput",
       .what = "4: Hawaii.png is a FIFO",
       .command = R"(timeout 120 "$TG"; echo $? >>status)",
       .statuses = "1\n",
       .failures = {{"Hawaii", "^failed to read map file " + hawaiiPng + ": open " + hawaiiPng +
                                   ": not a regular file$"}},
       .setup =
           [](const fs::path&, const fs::path& mapsDir) {
             fs::remove(mapsDir / "Hawaii.png");
             ASSERT_EQ(::mkfifo((mapsDir / "Hawaii.png").c_str(), 0644), 0);
           }},
      {.name = "DeviceInput",
       .what = "5: Hawaii.png links to /dev/zero",
       // The limit only bounds what a reader of the device could take.
       .command = sanitized ? R"(timeout 120 "$TG"; echo $? >>status)"
                            : R"(ulimit -v 4000000; timeout 120 "$TG"; echo $? >>status)",
       .statuses = "1\n",
       .failures = {{"Hawaii", "^failed to read map file " + hawaiiPng + ": open " + hawaiiPng +
                                   ": not a regular file$"}},
       .setup =
           [](const fs::path&, const fs::path& mapsDir) {
             fs::remove(mapsDir / "Hawaii.png");
             fs::create_symlink("/dev/zero", mapsDir / "Hawaii.png");
           }},
      {.name = "InputLargerThanMemory",
       .what = "5: Hawaii.png is 2 GB, more than an address-space limit leaves",
       .command = R"(ulimit -v 1000000; "$TG"; echo $? >>status)",
       .statuses = "1\n",
       .failures = {{"Hawaii", "^failed to read map file " + hawaiiPng + ": read " + hawaiiPng +
                                   ": the file is 2048 MiB; only [0-9]+ MiB of memory are "
                                   "available$"}},
       .needsAddressLimit = true,
       .setup =
           [](const fs::path&, const fs::path& mapsDir) {
             fs::resize_file(mapsDir / "Hawaii.png", std::uintmax_t{2} << 30);  // sparse
           }},
      {.name = "TrailingDataHeldOnce",
       .what = "6: Hawaii.png has 512 MiB after IEND and is held once",
       .command = R"("$TG"; echo $? >>status)",
       .statuses = "0\n",
       .setup =
           [](const fs::path&, const fs::path& mapsDir) {
             const fs::path png = mapsDir / "Hawaii.png";
             fs::resize_file(png, fs::file_size(png) + (std::uintmax_t{512} << 20));
           },
       .check =
           [](const fs::path&, const fs::path&) {
  // ThreadSanitizer keeps shadow memory for every byte read into the buffer.
#if !defined(__SANITIZE_THREAD__)
             rusage children{};
             ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
             EXPECT_LT(children.ru_maxrss, 768L << 10) << "KiB at the peak of a child";
#endif
           }},
      {.name = "AddressSpaceLimit",
       // About twice what the batch needs (bench/README.md), far less than 16 malloc arenas of
       // 64 MiB and 25 stacks of 8 MiB would reserve.
       .what = "7: the shipped maps under ulimit -v 500000",
       .command = R"(ulimit -v 500000; "$TG"; echo $? >>status)",
       .statuses = "0\n",
       .maps = Maps::shipped,
       .needsAddressLimit = true},
      {.name = "CgroupVersion1",
       .what = "8: a version 1 memory cgroup of 100 MiB, Hawaii needing more",
       .command = R"(unshare -m sh -c 'mount -t tmpfs none /sys/fs/cgroup &&
                      mkdir /sys/fs/cgroup/memory &&
                      echo 104857600 >/sys/fs/cgroup/memory/memory.limit_in_bytes &&
                      echo 0 >/sys/fs/cgroup/memory/memory.usage_in_bytes &&
                      "$TG"; echo $? >>status')",
       .statuses = "1\n",
       .failures = {{"Hawaii",
                     "^failed to generate map for Hawaii: image is 8000x8000 pixels and needs "
                     "about 169 MiB of memory; only 100 MiB are available$"}},
       .needsNamespaces = true,
       .setup =
           [](const fs::path&, const fs::path& mapsDir) {
             writeFileBytes(mapsDir / "Hawaii.png", hugeHeaderPng(8000));
           }},
      {.name = "LinksAndSetIdInOutputsPlaces",
       .what = "9: links and a set-user-ID file in the outputs' places",
       .command = R"(umask 022; "$TG"; echo $? >>status)",
       .statuses = "0\n",
       .setup =
           [](const fs::path& root, const fs::path& mapsDir) {
             writeFileBytes(root / "target", {'t'});
             ASSERT_EQ(::chmod((root / "target").c_str(), 04755), 0);
             fs::remove(mapsDir / "Hawaii.bin");
             fs::create_symlink(root / "target", mapsDir / "Hawaii.bin");
             fs::remove(mapsDir / "Orkney.bin");
             fs::create_symlink("/dev/null", mapsDir / "Orkney.bin");
             ASSERT_EQ(::chmod((mapsDir / "Globe.bin").c_str(), 04750), 0);
           },
       .check =
           [](const fs::path& root, const fs::path& mapsDir) {
             EXPECT_EQ(modeOf(mapsDir / "Hawaii.bin"), S_IFREG | 0644);
             EXPECT_EQ(modeOf(mapsDir / "Orkney.bin"), S_IFREG | 0644);
             EXPECT_EQ(modeOf(mapsDir / "Globe.bin"), S_IFREG | 0750);
             EXPECT_EQ(modeOf(root / "target"), S_IFREG | 04755);
             EXPECT_EQ(readFileText(root / "target"), "t");
             EXPECT_EQ(modeOf("/dev/null") & S_IFMT, S_IFCHR);
           }},
      {.name = "RenameFailsPartWay",
       .what = "10: a bind mount over HawaiiMini.bin, whose rename fails",
       .command = R"(unshare -m sh -c 'mount --bind other resources/maps/HawaiiMini.bin &&
                      "$TG"; echo $? >>status')",
       .statuses = "1\n",
       .failures = {{"Hawaii",
                     "^failed to write mini map for Hawaii: rename [^ ]*/HawaiiMini\\.bin: "
                     "device or resource busy$"}},
       .needsNamespaces = true,
       .setup = [](const fs::path& root,
                   const fs::path&) { writeFileBytes(root / "other", {'o'}); }},
      {.name = "TwoRunsInPidNamespaces",
       .what = "11: two runs at once, each the first process of its own PID namespace",
       .command = R"(for run in 1 2; do
                       { unshare -p -f "$TG"; echo $? >>status; } >/dev/null &
                     done; wait)",
       .statuses = "0\n0\n",
       .maps = Maps::small,
       .needsNamespaces = true},
  };
}

class ProcessBoundary : public ::testing::TestWithParam<Case> {
 protected:
  static inline ReferenceRuns reference;
};

TEST_P(ProcessBoundary, EveryOutputWholeAndFromOneRun) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.what);
  if (c.needsNamespaces && !(::geteuid() == 0 && canUseNamespaces())) {
    GTEST_SKIP() << "unshare needs root with CAP_SYS_ADMIN";
  }
  if (c.needsAddressLimit && sanitized) {
    GTEST_SKIP() << "a sanitizer build reserves terabytes of address space: no ulimit -v";
  }
  const TempDir scratch("process_boundary_test");
  const fs::path root = scratch.path();
  const fs::path mapsDir = root / "resources" / "maps";
  putMaps(mapsDir, c.maps);
  for (std::string_view name : terrain::maps) {
    for (const char* suffix : suffixes) {
      const std::string file = std::string(name) + suffix;
      const std::string old = oldContent(file);
      writeFileBytes(mapsDir / file, std::vector<std::uint8_t>(old.begin(), old.end()));
    }
  }
  if (c.setup) c.setup(root, mapsDir);

  const RunResult shell = runShell(root, c.command);
  EXPECT_EQ(readFileText(root / "status"), c.statuses) << shell.err;
  if (c.logSeen) {
    std::map<std::string, std::string> failed;
    for (const std::string& line : failedMapLines(shell.err)) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, std::regex("Failed Map: (\\w+), error: (.*)"))) << line;
      failed[m[1]] = m[2];
    }
    EXPECT_EQ(failed.size(), c.failures.size()) << shell.err;
    for (const auto& [name, pattern] : c.failures) {
      EXPECT_TRUE(std::regex_search(failed[name], std::regex(pattern)))
          << name << ": " << failed[name];
    }
  }

  for (std::string_view name : terrain::maps) {
    const bool failed = c.failures.contains(std::string(name));
    for (const char* suffix : suffixes) {
      const std::string file = std::string(name) + suffix;
      const std::string content = readFileText(mapsDir / file);
      const std::string& expected = failed ? oldContent(file) : reference.output(c.maps, file);
      EXPECT_TRUE(content == expected)
          << file << (failed ? " is not the earlier run's" : " is not this run's") << " ("
          << content.size() << " bytes, expected " << expected.size() << ")";
    }
  }
  std::vector<std::string> stray;
  for (const auto& entry : fs::directory_iterator(mapsDir)) {
    if (entry.path().filename().string().starts_with(".")) {
      stray.push_back(entry.path().filename());
    }
  }
  EXPECT_EQ(stray, std::vector<std::string>{});
  if (c.check) c.check(root, mapsDir);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessBoundary, ::testing::ValuesIn(cases()),
                         [](const auto& test) { return test.param.name; });

}  // namespace
