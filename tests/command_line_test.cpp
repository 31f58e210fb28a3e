// The real executable with arguments, in a folder that holds maps and an earlier run's outputs:
// --help and --version answer on standard output and exit 0, anything else is refused on
// standard error with status 2, and in every case the folder is left exactly as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "driver/batch.h"
#include "support/run_terrain_gen.h"
#include "support/scratch_files.h"

using namespace terrain;
using namespace terrain::test_support;

namespace fs = std::filesystem;

namespace {

// Every entry below the folder: its bytes, mode and modification time, to the nanosecond.
using Snapshot = std::map<std::string, std::tuple<std::vector<std::uint8_t>, unsigned, long long>>;

Snapshot snapshot(const fs::path& root) {
  Snapshot entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0) ADD_FAILURE() << entry.path();
    const long long mtime = info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec;
    entries[fs::relative(entry.path(), root).string()] = {
        entry.is_regular_file() ? readFileBytes(entry.path()) : std::vector<std::uint8_t>{},
        info.st_mode, mtime};
  }
  return entries;
}

struct CommandLine : ::testing::Test {
  const TempDir scratch{"command_line_test"};
  const fs::path root = scratch.path();
  Snapshot before;

  // Maps with the outputs of a run, so that a run started by mistake would change them (it
  // rewrites every output and leaves a lock file while it runs).
  void SetUp() override {
    const fs::path mapsDir = root / "resources" / "maps";
    fs::create_directories(mapsDir);
    const auto png = smallMapPng();
    for (std::string_view name : maps) writeFileBytes(mapsDir / (std::string(name) + ".png"), png);
    const RunResult first = runTerrainGen(root);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(fs::exists(mapsDir / "HawaiiThumb.webp"));
    before = snapshot(root);
  }

  void expectUntouched(const std::string& command) const {
    EXPECT_EQ(snapshot(root), before) << command << " changed the folder";
  }
};

constexpr std::string_view usageStart = "Usage: terrain-gen [--help | --version]\n";

}  // namespace

TEST_F(CommandLine, HelpPrintsTheUsageOnStandardOutput) {
  const RunResult r = runShell(root, R"("$TG" --help)");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with(usageStart)) << r.out;
  // Where the reads and writes happen, and where the manual and the viewer are.
  for (const char* part : {"resources/maps/NAME.png", "NAMEThumb.webp", "man terrain-gen",
                           "/usr/share/terrain-gen/viewer/index.html"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
  }
  expectUntouched("--help");
}

TEST_F(CommandLine, VersionPrintsTheProjectsVersion) {
  const RunResult r = runShell(root, R"("$TG" --version)");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "terrain-gen " TERRAIN_PROJECT_VERSION "\n");
  EXPECT_EQ(r.err, "");
  expectUntouched("--version");
}

TEST_F(CommandLine, AnyOtherArgumentIsRefusedWithTheUsageAndStatusTwo) {
  // The shell's words, and the argument the message must name (control characters escaped).
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"my-map.png", "my-map.png"},
      {"resources/maps/Hawaii.png", "resources/maps/Hawaii.png"},
      {"-h", "-h"},
      {"--", "--"},
      {"''", ""},
      {"--HELP", "--HELP"},
      {"--help=yes", "--help=yes"},
      {"--help extra", "extra"},
      {"--version --help", "--help"},
      {"Hawaii --help", "Hawaii"},
      {R"sh("$(printf 'a\033[2Jb')")sh", R"(a\x1b[2Jb)"},
  };
  for (const auto& [words, named] : cases) {
    const RunResult r = runShell(root, "\"$TG\" " + words);
    EXPECT_EQ(r.status, 2) << words;
    EXPECT_EQ(r.out, "") << words;
    const std::string first = "terrain-gen takes no arguments; it was given \"" + named + "\"";
    EXPECT_TRUE(r.err.starts_with(first)) << words << ": " << r.err;
    EXPECT_NE(r.err.find(std::string("\n\n") + std::string(usageStart)), std::string::npos)
        << words << ": " << r.err;
    expectUntouched(words);
  }
}

TEST_F(CommandLine, AnAnswerThatCannotBeWrittenFailsWithTheReason) {
  // Closed, or a full device: status 1 and the reason, never a silent success.
  for (const char* command : {R"("$TG" --help >&-)", R"("$TG" --version >/dev/full)"}) {
    const RunResult r = runShell(root, command);
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_TRUE(r.err.starts_with("terrain-gen: failed to write to standard output: ")) << r.err;
    expectUntouched(command);
  }
}
