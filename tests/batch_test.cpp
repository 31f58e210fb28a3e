// End to end: the executable run in a temporary working directory.
#include "driver/batch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "support/log_timestamp.h"
#include "support/packed_map_check.h"
#include "support/png_encoder.h"
#include "support/run_terrain_gen.h"
#include "support/scratch_files.h"

using namespace terrain;
using namespace terrain::test_support;

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh fixture, and so its own working directory with a valid small image for
// every name in `maps`. A test then damages, removes or replaces just the maps it is about, and
// the rest act as the control group that must still come out.
struct Batch : ::testing::Test {
  const test_support::TempDir scratch{"batch_test"};
  // Members are initialised in the order they are declared, so this has to stay below `scratch`,
  // which it reads.
  const fs::path root = scratch.path();
  fs::path mapsDir;

  void SetUp() override {
    mapsDir = root / "resources" / "maps";
    fs::create_directories(mapsDir);
    // Encoded once and written under every name. The image is 40x30, which is where the file sizes
    // expected in the tests below come from.
    const auto png = smallMapPng();
    for (std::string_view name : maps) writeFileBytes(mapsDir / (std::string(name) + ".png"), png);
  }

  // The program starts in `root` rather than in the maps folder, because it looks for
  // resources/maps below its working directory.
  RunResult run(std::optional<rlim_t> fileSizeLimit = std::nullopt) const {
    return test_support::runTerrainGen(root, fileSizeLimit);
  }

  // Everything in the maps folder that is neither a source image nor a complete output: what a
  // failed or killed write could leave behind.
  std::vector<std::string> strayFiles() const {
    std::vector<std::string> stray;
    for (const auto& entry : fs::directory_iterator(mapsDir)) {
      const std::string file = entry.path().filename().string();
      if (file.starts_with(".")) stray.push_back(file);
    }
    return stray;
  }
};

}  // namespace

TEST_F(Batch, AllMapsSucceed) {
  const RunResult r = run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Terrain maps generated successfully\n");
  std::istringstream lines(r.err);
  int processing = 0;
  for (std::string line; std::getline(lines, line);) {
    // Holds for every line on stderr, whatever kind of message it is.
    EXPECT_TRUE(hasTimestamp(line)) << line;
    if (line.find("Processing Map: ") != std::string::npos) ++processing;
  }
  // The number is written out instead of taken from `maps`, so adding or dropping a map means
  // changing it here too.
  EXPECT_EQ(processing, 25);
  for (std::string_view name : maps) {
    const std::string base = (mapsDir / name).string();
    // A packed map is a 4-byte header and one byte per tile: 4 + 40 x 30 = 1204 bytes. The mini
    // map halves both sides, so it has 4 + 20 x 15 = 304.
    EXPECT_EQ(fs::file_size(base + ".bin"), 4U + 40 * 30) << name;
    EXPECT_EQ(fs::file_size(base + "Mini.bin"), 4U + 20 * 15) << name;
    // The length of the WebP file depends on the encoder, so it only has to be non-empty.
    EXPECT_GT(fs::file_size(base + "Thumb.webp"), 0U) << name;
    const auto report = checkPackedMap(base + ".bin", base + "Mini.bin", nullptr);
    EXPECT_EQ(report.failures, 0U)
        << name << ": " << ::testing::PrintToString(report.firstFailures);
  }
}

TEST_F(Batch, MissingMapIsReportedWithItsFullPathAndOthersAreWritten) {
  fs::remove(mapsDir / "Hawaii.png");
  const RunResult r = run();
  EXPECT_EQ(r.status, 1);
  // The success line is for a run in which every map succeeded; a single failure leaves stdout
  // empty.
  EXPECT_EQ(r.out, "");
  const std::string path = (mapsDir / "Hawaii.png").string();
  const auto fatal = fatalLines(r.err);
  // An ASSERT, so that the test stops here instead of reading fatal[0] of an empty list.
  ASSERT_EQ(fatal.size(), 1U) << r.err;
  // The path comes twice: once from the phrase of the reading step, once from the open error it
  // wraps.
  EXPECT_EQ(fatal[0], "Error generating terrain maps: failed to read map file " + path + ": open " +
                          path + ": no such file or directory");
  EXPECT_EQ(failedMapLines(r.err),
            std::vector<std::string>{"Failed Map: Hawaii, error: failed to read map file " + path +
                                     ": open " + path + ": no such file or directory"});
  for (std::string_view name : maps) {
    // Comparing the two truth values checks both directions at once: Hawaii.bin must be missing
    // and every other map's file must be there.
    EXPECT_EQ(fs::exists(mapsDir / (std::string(name) + ".bin")), name != "Hawaii") << name;
  }
}

namespace {

// Every message of the log, timestamps taken off, in order.
std::vector<std::string> logMessages(const std::string& err) {
  // Every message starts with the empty prefix, so nothing is filtered out.
  return logMessagesStartingWith(err, "");
}

// The position of the first line that starts with `prefix`, or lines.size() if there is none.
// Callers compare positions, so a missing line counts as coming after all the others.
std::size_t indexOf(const std::vector<std::string>& lines, std::string_view prefix) {
  const auto it = std::find_if(lines.begin(), lines.end(),
                               [&](const std::string& line) { return line.starts_with(prefix); });
  return static_cast<std::size_t>(it - lines.begin());
}

}  // namespace

// The shipped maps draw what their maker meant: the README lists no warning for them.
TEST_F(Batch, ShippedMapsGiveNoWarnings) {
  for (std::string_view name : maps) {
    const std::string file = std::string(name) + ".png";
    // SetUp has already put a small image under each name, and without this option copy_file
    // reports an error for a target that exists.
    fs::copy_file(fs::path(TERRAIN_MAPS_DIR) / file, mapsDir / file,
                  fs::copy_options::overwrite_existing);
  }
  const RunResult r = run();
  EXPECT_EQ(r.status, 0) << r.err;
  // Checked apart from the exit status, since warnings leave that at 0.
  EXPECT_EQ(logMessagesStartingWith(r.err, "Warning: "), std::vector<std::string>{});
  EXPECT_EQ(logMessagesStartingWith(r.err, "Summary: ").size(), maps.size());
}

// A mistake is a warning after the summary, not a failure: the outputs are written, the exit
// status is 0, and the map's summary line says how many warnings follow.
TEST_F(Batch, MistakesAreWarnedAfterTheSummaryAndTheRunSucceeds) {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      // A 10x10 square of blue 170 in a field of blue 105. The field is one short of water's 106,
      // so its 1200 - 100 = 1100 pixels become land and set off the first warning; with the square
      // they leave no water among all 1200, which sets off the second.
      const bool land = x >= 10 && x < 20 && y >= 10 && y < 20;
      rgba.insert(rgba.end(), {0, 0, static_cast<std::uint8_t>(land ? 170 : 105), 255});
    }
  }
  writeFileBytes(mapsDir / "Hawaii.png", encodeRgbaPng(40, 30, rgba));
  const RunResult r = run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Terrain maps generated successfully\n");
  EXPECT_TRUE(fs::exists(mapsDir / "HawaiiThumb.webp"));
  const std::vector<std::string> log = logMessages(r.err);
  const std::vector<std::string> warnings = {
      "Warning: Hawaii: 1,100 pixels became land with blue 103-109, next to water's exact 106; "
      "first at 0, 0",
      "Warning: Hawaii: no water: all 1,200 pixels became land (water is alpha below 20 or blue "
      "106 exactly); first at 0, 0"};
  // Makes sure that log.end() - 2 below stays inside the log. Taking the very last two messages is
  // what shows that the warnings follow every summary.
  ASSERT_GE(log.size(), warnings.size());
  EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), warnings);
  for (const std::string& line : logMessagesStartingWith(r.err, "Summary: ")) {
    // Hawaii's summary must have the ending and no other map's may. The space after the name keeps
    // out a longer name that begins the same way.
    EXPECT_EQ(line.ends_with(", 2 warnings below"), line.starts_with("Summary: Hawaii ")) << line;
  }
}

TEST_F(Batch, RunOutsideTheMapsFolderSaysSoOnceBeforeTheFailures) {
  fs::remove_all(root / "resources");
  const RunResult r = run();
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> log = logMessages(r.err);
  const std::string hint = "Warning: no resources/maps folder in " + root.string() +
                           "; run terrain-gen from the folder that holds it";
  EXPECT_EQ(std::count(log.begin(), log.end(), hint), 1) << r.err;
  // The hint stands directly before the first failure. Were there no warning, the left side would
  // be log.size() + 1, which indexOf cannot return, so the check fails as it should.
  EXPECT_EQ(indexOf(log, "Warning: ") + 1, indexOf(log, "Failed Map: "));
  // The failures themselves are as before: one line per map, all of them.
  EXPECT_EQ(failedMapLines(r.err).size(), maps.size());
  // Although every map is missing, no further warning is given for any one of them.
  EXPECT_EQ(logMessagesStartingWith(r.err, "Warning: ").size(), 1U);
}

TEST_F(Batch, MapNameInAnotherLetterCaseIsPointedOut) {
  // Needs a file system that tells letter case apart; on one that does not, Hawaii.png would still
  // open and the map would not fail.
  fs::rename(mapsDir / "Hawaii.png", mapsDir / "hawaii.png");
  const RunResult r = run();
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> log = logMessages(r.err);
  EXPECT_EQ(logMessagesStartingWith(r.err, "Warning: "),
            std::vector<std::string>{
                "Warning: Hawaii: found hawaii.png; map names are case-sensitive"});
  // This alone would also pass with no failure line at all, as indexOf then gives the log's
  // length; the failure itself is checked below.
  EXPECT_LT(indexOf(log, "Warning: "), indexOf(log, "Failed Map: "));
  const std::string path = (mapsDir / "Hawaii.png").string();
  EXPECT_EQ(failedMapLines(r.err),
            std::vector<std::string>{"Failed Map: Hawaii, error: failed to read map file " + path +
                                     ": open " + path + ": no such file or directory"});
}

TEST_F(Batch, SeveralFailuresAreEachLoggedBeforeTheOneFatalLine) {
  // Two kinds of damage, no PNG at all and a PNG cut in half. Both files can be read, so both maps
  // fail in decoding.
  writeFileBytes(mapsDir / "Orkney.png", {'n', 'o', 't', ' ', 'p', 'n', 'g'});
  auto truncated = smallMapPng();
  truncated.resize(truncated.size() / 2);
  writeFileBytes(mapsDir / "Globe.png", truncated);
  const RunResult r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const auto fatal = fatalLines(r.err);
  ASSERT_EQ(fatal.size(), 1U) << r.err;
  // Which of the two maps fails first is not fixed, so either name is accepted here.
  const std::regex either(
      R"(Error generating terrain maps: failed to generate map for (Orkney|Globe): failed to decode PNG: .+)");
  EXPECT_TRUE(std::regex_search(fatal[0], either)) << fatal[0];
  EXPECT_TRUE(fs::exists(mapsDir / "Hawaii.bin"));
  EXPECT_FALSE(fs::exists(mapsDir / "Orkney.bin"));

  // One line per failed map, in the order they failed; the fatal line repeats the first and
  // comes last.
  const auto failed = failedMapLines(r.err);
  ASSERT_EQ(failed.size(), 2U) << r.err;
  std::vector<std::string> named;
  for (const std::string& line : failed) {
    std::smatch m;
    // The match has to cover the whole line, and it fills `m`: the first name is the log line's
    // own, the second is the one inside the error, and they must agree.
    ASSERT_TRUE(std::regex_match(
        line, m,
        std::regex(
            R"(Failed Map: (\w+), error: failed to generate map for (\w+): failed to decode PNG: .+)")))
        << line;
    EXPECT_EQ(m[1], m[2]);
    named.push_back(m[1]);
  }
  // Sorted because the order of the failures may change from run to run.
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<std::string>{"Globe", "Orkney"}));
  // ", error: " is 9 characters long, so this is all that follows it in the first failure logged.
  const std::string firstError = failed[0].substr(failed[0].find(", error: ") + 9);
  EXPECT_EQ(fatal[0], "Error generating terrain maps: " + firstError);
  EXPECT_TRUE(r.err.ends_with(fatal[0] + "\n"));
}

// Each output in turn cannot be written (a directory is in its place): the map fails with the
// file's own error after the step's phrase, and none of its files is left, the complete ones
// written before the failure included.
TEST_F(Batch, UnwritableOutputFailsItsMapAndLeavesNoFileOfIt) {
  struct Case {
    const char* file;
    const char* phrase;
  };
  for (const Case& c : {Case{"Hawaii.bin", "failed to write main map for Hawaii"},
                        Case{"HawaiiMini.bin", "failed to write mini map for Hawaii"},
                        Case{"HawaiiThumb.webp", "failed to save thumbnail for Hawaii"}}) {
    SCOPED_TRACE(c.file);
    for (const char* suffix : {".bin", "Mini.bin", "Thumb.webp"}) {
      // Clears the directory that the previous case put in an output's place; left there, it would
      // make Hawaii fail on that file instead of on this case's. remove_all also accepts a path
      // that does not exist.
      fs::remove_all(mapsDir / (std::string("Hawaii") + suffix));
    }
    fs::create_directory(mapsDir / c.file);  // a directory cannot be opened for writing
    const RunResult r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const auto fatal = fatalLines(r.err);
    ASSERT_EQ(fatal.size(), 1U) << r.err;
    EXPECT_EQ(fatal[0], std::string("Error generating terrain maps: ") + c.phrase + ": open " +
                            (mapsDir / c.file).string() + ": is a directory");
    for (const char* suffix : {".bin", "Mini.bin", "Thumb.webp"}) {
      const std::string file = std::string("Hawaii") + suffix;
      if (file != c.file) {
        EXPECT_FALSE(fs::exists(mapsDir / file)) << file;
      }
    }
    // Another map's output shows that the run went on past the failure.
    EXPECT_TRUE(fs::exists(mapsDir / "Orkney.bin"));
    EXPECT_EQ(strayFiles(), std::vector<std::string>{});
  }
}

namespace {

// The product is taken in 64 bits because 100000 x 100000 does not fit in 32. The callers declare
// widths above 64, so what is really encoded is one row of 64 grey pixels, whose header is then
// given the declared size.
std::vector<std::uint8_t> withHeaderOnly(std::uint32_t width, std::uint32_t height) {
  // A valid header and a few bytes of image data: far too little for the declared size.
  std::vector<std::uint8_t> rows(std::min<std::uint64_t>(std::uint64_t{width} * height, 64), 106);
  return withDeclaredSize(encodePng(std::min<std::uint32_t>(width, 64), 1, 8, 0, rows), width,
                          height);
}

// A complete grey image with all its data, so that a refusal can only be about its size.
std::vector<std::uint8_t> greyPng(std::uint32_t width, std::uint32_t height) {
  return encodePng(width, height, 8, 0,
                   std::vector<std::uint8_t>(std::size_t{width} * height, 160));
}

}  // namespace

TEST_F(Batch, EachBadImageFailsOnlyItsOwnMap) {
  const std::string path = (mapsDir / "Hawaii.png").string();
  const std::string prefix = "Error generating terrain maps: failed to generate map for Hawaii: ";
  const std::string sizes = " pixels; a map must be between 2x2 and 65535x65535";
  auto badCrc = smallMapPng();
  // The file ends with the 12 bytes of IEND, preceded by IDAT's 4-byte CRC, so the 20th byte from
  // the end is still image data. Flipping one bit there leaves the stored CRC wrong.
  badCrc[badCrc.size() - 20] ^= 0x01;  // inside IDAT
  auto truncated = smallMapPng();
  // 30 bytes take away IEND (12), IDAT's CRC (4) and 14 bytes of its data, so the length that IDAT
  // declares reaches beyond the file.
  truncated.resize(truncated.size() - 30);
  const std::string text = "P3 this is a text file\n";

  struct Case {
    std::string what;
    std::optional<std::vector<std::uint8_t>> content;  // none: the file is missing
    std::string message;                               // after the timestamp
  };
  // The two header-only images must be refused for their size: the message expected is the size
  // one, not a complaint about the image data they lack.
  const std::vector<Case> cases = {
      {"missing", std::nullopt,
       "Error generating terrain maps: failed to read map file " + path + ": open " + path +
           ": no such file or directory"},
      {"empty", std::vector<std::uint8_t>{}, prefix + "failed to decode PNG: not a PNG file"},
      {"text", std::vector<std::uint8_t>(text.begin(), text.end()),
       prefix + "failed to decode PNG: not a PNG file"},
      {"bad CRC", badCrc, prefix + "failed to decode PNG: bad CRC in chunk IDAT"},
      {"truncated", truncated,
       prefix + "failed to decode PNG: chunk IDAT runs past the end of the file"},
      {"1xN", greyPng(1, 40), prefix + "image is 1x40" + sizes},
      {"Nx1", greyPng(40, 1), prefix + "image is 40x1" + sizes},
      {"huge header", withHeaderOnly(100000, 100000), prefix + "image is 100000x100000" + sizes},
      {"too wide", withHeaderOnly(65536, 1), prefix + "image is 65536x1" + sizes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(mapsDir)) {
      // Removes the outputs of the case before, so that the files found below were written by this
      // run.
      if (entry.path().extension() != ".png") fs::remove(entry.path());
    }
    // Removed in every case, since the missing one writes nothing in its place.
    fs::remove(mapsDir / "Hawaii.png");
    if (c.content) writeFileBytes(mapsDir / "Hawaii.png", *c.content);

    const RunResult r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const auto fatal = fatalLines(r.err);
    ASSERT_EQ(fatal.size(), 1U) << r.err;
    EXPECT_EQ(fatal[0], c.message);
    for (std::string_view name : maps) {
      const bool expected = name != "Hawaii";
      for (const char* suffix : {".bin", "Mini.bin", "Thumb.webp"}) {
        EXPECT_EQ(fs::exists(mapsDir / (std::string(name) + suffix)), expected) << name << suffix;
      }
    }
  }
}

// Old outputs, longer than the new ones, are replaced whole; the new files take the old ones'
// permissions.
TEST_F(Batch, ExistingOutputsAreReplacedAndKeepTheirPermissions) {
  // The old file is far longer than the 1204 bytes that replace it, so a write over it without
  // truncation would show in the size.
  writeFileBytes(mapsDir / "Hawaii.bin", std::vector<std::uint8_t>(100000, 0xEE));
  writeFileBytes(mapsDir / "HawaiiThumb.webp", std::vector<std::uint8_t>(100000, 0xEE));
  // Two different modes, neither of them the 0644 a new file is created with, so a match can only
  // come from the file replaced.
  fs::permissions(mapsDir / "Hawaii.bin", fs::perms(0600));
  fs::permissions(mapsDir / "HawaiiThumb.webp", fs::perms(0640));
  const RunResult r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(mapsDir / "Hawaii.bin"), 4U + 40 * 30);
  EXPECT_LT(fs::file_size(mapsDir / "HawaiiThumb.webp"), 100000U);
  EXPECT_EQ(fs::status(mapsDir / "Hawaii.bin").permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(mapsDir / "HawaiiThumb.webp").permissions(), fs::perms(0640));
  // The header is width then height, two bytes each with the low byte first: 0x28 is 40 and 0x1e
  // is 30. The length is passed because the literal holds zero bytes, at the first of which the
  // string would otherwise end.
  EXPECT_EQ(readFileText(mapsDir / "Hawaii.bin").substr(0, 4), std::string("\x28\x00\x1e\x00", 4));
}

// A full disk, made with a file size limit: the maps whose files do not fit fail, each with its
// own line; their files from the earlier run stay as they were, nothing partial is left, and
// every other map is written.
TEST_F(Batch, FullDiskFailsTheMapsThatDoNotFitAndKeepsTheirOldFiles) {
  // A 120x90 main map takes 4 + 10800 = 10804 bytes and goes over the limit, while a 40x30 one
  // takes 1204. The large maps' mini files (4 + 60 x 45 = 2704) would fit, so the failure expected
  // is the main map's.
  constexpr rlim_t limit = 8000;  // the 40x30 maps' files fit, the 120x90 ones do not
  for (const char* big : {"Hawaii", "Orkney"}) {
    writeFileBytes(mapsDir / (std::string(big) + ".png"), smallMapPng(120, 90));
  }
  // Only Hawaii has files from an earlier run. Orkney has none, so the two maps show both results
  // of a failed write: old files kept, and no file made.
  const std::vector<std::uint8_t> old(500, 0xEE);
  for (const char* suffix : {".bin", "Mini.bin", "Thumb.webp"}) {
    writeFileBytes(mapsDir / (std::string("Hawaii") + suffix), old);
  }

  const RunResult r = run(limit);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  std::vector<std::string> expected;
  for (const char* big : {"Hawaii", "Orkney"}) {
    expected.push_back(std::string("Failed Map: ") + big +
                       ", error: failed to write main map for " + big + ": write " +
                       (mapsDir / big).string() + ".bin: file too large");
  }
  auto failed = failedMapLines(r.err);
  // Puts the lines in the order of `expected`, which is alphabetical, as the maps may fail in
  // either order.
  std::sort(failed.begin(), failed.end());
  EXPECT_EQ(failed, expected) << r.err;
  ASSERT_EQ(fatalLines(r.err).size(), 1U) << r.err;

  for (const char* suffix : {".bin", "Mini.bin", "Thumb.webp"}) {
    const std::string hawaii = readFileText(mapsDir / (std::string("Hawaii") + suffix));
    EXPECT_EQ(hawaii, std::string(old.begin(), old.end())) << suffix;
    EXPECT_FALSE(fs::exists(mapsDir / (std::string("Orkney") + suffix))) << suffix;
  }
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
  for (std::string_view name : maps) {
    if (name == "Hawaii" || name == "Orkney") continue;
    const std::string base = (mapsDir / name).string();
    EXPECT_EQ(fs::file_size(base + ".bin"), 4U + 40 * 30) << name;
    EXPECT_EQ(fs::file_size(base + "Mini.bin"), 4U + 20 * 15) << name;
    EXPECT_GT(fs::file_size(base + "Thumb.webp"), 0U) << name;
  }
}

TEST_F(Batch, LoadTerrainMapsOfAnEmptyListSucceedsAtOnce) {
  // The value returned is the error, so an empty optional means success.
  EXPECT_FALSE(loadTerrainMaps({}).has_value());
}
