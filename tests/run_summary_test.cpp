// The summary that ends a run: the table alone, then the real executable's.
#include "driver/run_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/batch.h"
#include "support/log_timestamp.h"
#include "support/packed_map_check.h"
#include "support/png_encoder.h"
#include "support/run_terrain_gen.h"
#include "support/scratch_files.h"

using namespace terrain;
using namespace terrain::test_support;

namespace fs = std::filesystem;

namespace {

// Map k of the list gets k + 1 one-pixel islands in its sea and 25 - k one-pixel lakes in its
// land, so that every map's counts are its own and a line given to the wrong map shows.
std::vector<std::uint8_t> countedMapPng(int k) {
  constexpr int width = 200, height = 100;
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Each half is 100 by 100 pixels, far above the 30 and 200 tile limits in the log lines, so
      // the main land and sea stay while the one-pixel specks go.
      const bool land = x >= width / 2;
      rgba.insert(rgba.end(), {0, 0, static_cast<std::uint8_t>(land ? 170 : 106), 255});
    }
  }
  // Blue is byte 2 of each RGBA pixel and the one channel in which land (170) and sea (106)
  // differ, so changing it turns a single pixel into the other kind.
  const auto flip = [&](int x, int y, std::uint8_t blue) {
    rgba[static_cast<std::size_t>(4 * (y * width + x) + 2)] = blue;
  };
  // Specks sit 4 columns and 10 rows apart, 20 to a row, so none touches another or the coast at x
  // = 100 and each is counted alone. For k = 0 there is one island at (5, 10), and 25 lakes: 20 on
  // row 10, from x = 105 to 181, and 5 on row 20. The scheme holds for k up to 25; past that no
  // lake is left to draw, and the unsigned 25 - k in checkSummary would wrap.
  for (int j = 0; j < k + 1; ++j) flip(5 + 4 * (j % 20), 10 + 10 * (j / 20), 170);
  for (int j = 0; j < 25 - k; ++j) flip(105 + 4 * (j % 20), 10 + 10 * (j / 20), 106);
  return encodeRgbaPng(width, height, rgba);
}

// GoogleTest builds a new fixture for each test, so a file removed or blocked in one run cannot
// affect another.
struct RunSummary : ::testing::Test {
  // Must stay ahead of root and mapsDir: members are initialised in declaration order, and each of
  // those is built from the one before.
  const TempDir scratch{"run_summary_test"};
  const fs::path root = scratch.path();
  const fs::path mapsDir = root / "resources" / "maps";

  void SetUp() override {
    fs::create_directories(mapsDir);
    for (std::size_t k = 0; k < maps.size(); ++k) {
      // The position in the list picks the counts, which lets checkSummary work out what a line
      // should say from its index alone.
      writeFileBytes(mapsDir / (std::string(maps[k]) + ".png"), countedMapPng(static_cast<int>(k)));
    }
  }

  // Timestamps are taken off because checkSummary looks for "Summary: " at the very start of a
  // line and matches whole lines against its patterns.
  static std::vector<std::string> messages(const std::string& err) {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) lines.emplace_back(withoutTimestamp(line));
    return lines;
  }

  struct Row {
    bool counted = false;  // size and counts shown
    std::string result;    // what the line says after the time
  };

  // The last lines of the log, one per map, must be its summary in list order, after every other
  // line of the run (the fatal line aside), with each map's own counts where they are known.
  static std::map<std::string, Row> checkSummary(const std::vector<std::string>& log,
                                                 const std::set<std::string>& failed) {
    std::map<std::string, Row> results;
    // Walks back from the end to the first line of the closing block of summary lines, so the
    // fatal line has to be removed by the caller beforehand.
    std::size_t first = log.size();
    while (first > 0 && log[first - 1].starts_with("Summary: ")) --first;
    EXPECT_EQ(log.size() - first, maps.size());
    // An ASSERT cannot be used in a function that returns a value, so a wrong line count leaves
    // here with an empty map. Going on would index the log by a block of the wrong length.
    if (log.size() - first != maps.size()) return results;

    // The counts of the maps' own progress lines, whatever map each came from.
    std::multiset<std::string> islandLines, lakeLines, summaryIslands, summaryLakes;
    const std::regex islands(R"(Identified and removed (\d+) islands smaller than 30 tiles)");
    const std::regex lakes(
        R"(Identified and removed (\d+) bodies of water smaller than 200 tiles)");
    for (std::size_t i = 0; i < first; ++i) {
      std::smatch m;
      if (std::regex_match(log[i], m, islands)) islandLines.insert(m[1]);
      if (std::regex_match(log[i], m, lakes)) lakeLines.insert(m[1]);
    }

    // Groups are name, islands, lakes and result; the pattern for unknown counts has just name and
    // result, so the result is m[4] in one and m[2] in the other.
    const std::regex done(R"(Summary: (\w+) +200x100 +(\d+) islands removed +(\d+) lakes filled +)"
                          R"(\d+\.\d s  (.+))");
    const std::regex unknown(R"(Summary: (\w+) +- +- islands removed +- lakes filled +)"
                             R"(\d+\.\d s  (.+))");
    // Name, size and island count all lie to the left of this text, so wrong padding in one of
    // them moves it away from the first line's column.
    const std::size_t column = log[first].find(" islands removed");
    for (std::size_t k = 0; k < maps.size(); ++k) {
      const std::string& line = log[first + k];
      SCOPED_TRACE(line);
      EXPECT_EQ(line.find(" islands removed"), column);  // aligned
      std::smatch m;
      if (std::regex_match(line, m, done)) {
        // Comparing with maps[k] checks the order of the list; k + 1 and 25 - k are the numbers of
        // specks countedMapPng drew for that map.
        EXPECT_EQ(m[1].str(), maps[k]);
        EXPECT_EQ(m[2], std::to_string(k + 1));
        EXPECT_EQ(m[3], std::to_string(25 - k));
        summaryIslands.insert(m[2]);
        summaryLakes.insert(m[3]);
        results[m[1]] = {true, m[4]};
      } else if (std::regex_match(line, m, unknown)) {
        EXPECT_EQ(m[1].str(), maps[k]);
        results[m[1]] = {false, m[2]};
      } else {
        ADD_FAILURE() << "not a summary line";
      }
      const bool ok = !failed.contains(std::string(maps[k]));
      // operator[] adds an empty row for a map whose line was not recognised. Its empty result
      // fails either check below, and the name can still be looked up by the caller.
      const std::string& result = results[std::string(maps[k])].result;
      if (ok) {
        EXPECT_EQ(result, "wrote 3 files, lossy thumbnail");
      } else {
        EXPECT_TRUE(result.starts_with("FAILED: "));
      }
    }
    // Progress lines carry no map name, so only the whole collections can be compared, in no order
    // but with repeats counted. A map shown with dashes adds nothing to the summary side, so it
    // must have logged no counts either.
    EXPECT_EQ(summaryIslands, islandLines);
    EXPECT_EQ(summaryLakes, lakeLines);
    return results;
  }
};

TEST_F(RunSummary, TableOneAlignedLinePerMapInTheOrderGiven) {
  // The text up to the end of the first path is already 76 bytes, so the cut falls inside that
  // path: the 69 bytes kept end in "/maps/Ork".
  const std::string longReason =
      "failed to read map file /a/folder/with/a/long/name/resources/maps/Orkney.png: open "
      "/a/folder/with/a/long/name/resources/maps/Orkney.png: no such file or directory";
  std::vector<MapOutcome> outcomes(4);
  outcomes[0] = {.name = "Globe",
                 .counts = MapCounts{4000, 1800, 2700, 7436},
                 .thumbnail = ThumbnailFormat::lossy,
                 .failure = std::nullopt,
                 .seconds = 1.74};
  // The widest entry: the other expected lines are padded to meet it. "Globe" takes six spaces
  // before its 9-character size, "Largest" two before its 11-character one.
  outcomes[1] = {.name = "Largest",
                 .counts = MapCounts{65535, 65535, 114469, 176415},
                 .thumbnail = ThumbnailFormat::lossless,
                 .failure = std::nullopt,
                 .seconds = 212.0};
  // 0.25 is exact in binary, so it is a true tie at one decimal; the expected text has it go to
  // the even digit, 0.2. The failure here comes with counts, which must still be shown.
  outcomes[2] = {.name = "Hawaii",
                 .counts = MapCounts{640, 420, 3, 7},
                 .thumbnail = std::nullopt,
                 .failure = "failed to write mini map for Hawaii: disk full",
                 .seconds = 0.25};
  // Without counts, the size and both numbers become dashes, while the words and the time stay so
  // that the columns hold.
  outcomes[3] = {.name = "Orkney",
                 .counts = std::nullopt,
                 .thumbnail = std::nullopt,
                 .failure = longReason,
                 .seconds = 0.0};

  const std::vector<std::string> expected = {
      "Summary: Globe      4000x1800    2700 islands removed    7436 lakes filled    1.7 s  "
      "wrote 3 files, lossy thumbnail",
      "Summary: Largest  65535x65535  114469 islands removed  176415 lakes filled  212.0 s  "
      "wrote 3 files, lossless thumbnail",
      "Summary: Hawaii       640x420       3 islands removed       7 lakes filled    0.2 s  "
      "FAILED: failed to write mini map for Hawaii: disk full",
      "Summary: Orkney             -       - islands removed       - lakes filled    0.0 s  "
      "FAILED: " +
          longReason.substr(0, 69) + "...",
  };
  EXPECT_EQ(runSummaryLines(outcomes), expected);
  // No maps means no lines at all, not even a heading.
  EXPECT_EQ(runSummaryLines({}), std::vector<std::string>{});
}

// A reason is cut between characters, never inside one.
TEST_F(RunSummary, TableALongReasonIsCutBetweenCharacters) {
  std::vector<MapOutcome> outcomes(1);
  outcomes[0].name = "Map";
  // The reason is 90 bytes, so it must be cut. Room for "..." within 72 leaves 69 bytes, but é
  // fills bytes 68 and 69, and stopping at 69 would keep half of it. The cut moves back to 68,
  // giving 71 bytes in all.
  outcomes[0].failure = std::string(68, 'x') + "\xC3\xA9" + std::string(20, 'y');  // é at 68
  const std::vector<std::string> lines = runSummaryLines(outcomes);
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_TRUE(lines[0].ends_with("FAILED: " + std::string(68, 'x') + "...")) << lines[0];
}

// A reason of up to 72 bytes is shown whole; a longer one is cut to 72 with its "...".
TEST_F(RunSummary, TableAReasonIsCutOnlyPastItsLimit) {
  struct Case {
    std::size_t bytes;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {71, std::string(71, 'r')},
      {72, std::string(72, 'r')},
      {73, std::string(69, 'r') + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
    std::vector<MapOutcome> outcomes(1);
    outcomes[0].name = "Map";
    outcomes[0].failure = std::string(c.bytes, 'r');
    const std::vector<std::string> lines = runSummaryLines(outcomes);
    ASSERT_EQ(lines.size(), 1U);
    // "FAILED: " is part of the expected ending because the reason is one repeated letter: without
    // it, a line showing too many of them would pass as well.
    EXPECT_TRUE(lines[0].ends_with("  FAILED: " + c.shown)) << lines[0];
  }
}

TEST_F(RunSummary, EveryMapSucceeds) {
  const RunResult r = runTerrainGen(root);
  ASSERT_EQ(r.status, 0) << r.err;
  // The log goes to stderr, leaving this one line on stdout; a failed run prints nothing there.
  EXPECT_EQ(r.out, "Terrain maps generated successfully\n");
  checkSummary(messages(r.err), {});
  for (std::string_view name : maps) {  // the islands and lakes are gone from the files too
    const std::string base = (mapsDir / name).string();
    const auto report = checkPackedMap(base + ".bin", base + "Mini.bin", nullptr);
    EXPECT_EQ(report.failures, 0U)
        << name << ": " << ::testing::PrintToString(report.firstFailures);
  }
}

// Orkney fails before its grids are made, Hawaii after: its counts are known.
TEST_F(RunSummary, FailedMapsSayWhyAndTheFatalLineStaysLast) {
  fs::remove(mapsDir / "Orkney.png");
  // A directory holding the output's name makes the write fail, which happens only after Hawaii's
  // islands and lakes have been counted.
  fs::create_directory(mapsDir / "HawaiiMini.bin");
  const RunResult r = runTerrainGen(root);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  std::vector<std::string> log = messages(r.err);
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(log.back().starts_with("Error generating terrain maps: ")) << log.back();
  // Left in place, this line would stop checkSummary's backward walk at once, and it would find no
  // summary lines.
  log.pop_back();

  const auto rows = checkSummary(log, {"Orkney", "Hawaii"});
  // Stops here if checkSummary gave up early, since at() below throws for a missing name.
  ASSERT_EQ(rows.size(), maps.size());
  EXPECT_TRUE(rows.at("Hawaii").counted);
  EXPECT_TRUE(rows.at("Hawaii").result.starts_with("FAILED: failed to write mini map for Hawaii: "))
      << rows.at("Hawaii").result;
  EXPECT_FALSE(rows.at("Orkney").counted);
  EXPECT_TRUE(rows.at("Orkney").result.starts_with("FAILED: failed to read map file "))
      << rows.at("Orkney").result;
  // The summary comes after every map's own failure line.
  const auto failedLine = std::find_if(log.begin(), log.end(), [](const std::string& line) {
    return line.starts_with("Failed Map: Hawaii, error: ");
  });
  // The right side is the index of the first summary line. If the failure line is absent, find_if
  // gives the end of the log, which is not less, so that fails too.
  EXPECT_LT(failedLine - log.begin(), static_cast<std::ptrdiff_t>(log.size() - maps.size()));
}

}  // namespace
