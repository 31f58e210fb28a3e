// End to end: the executable run in a temporary working directory.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "driver/batch.h"
#include "png_writer.h"

using pngfixture::encodePng;
using pngfixture::encodeRgbaPng;

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeBytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A small map: water with one square island of 100 tiles.
std::vector<std::uint8_t> smallMapPng() {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool land = x >= 10 && x < 20 && y >= 10 && y < 20;
      rgba.insert(rgba.end(), {0, 0, static_cast<std::uint8_t>(land ? 170 : 106), 255});
    }
  }
  return encodeRgbaPng(40, 30, rgba);
}

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

struct BatchTest : ::testing::Test {
  fs::path root;
  fs::path mapsDir;

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root = fs::temp_directory_path() /
           (std::string("batch_test_") + info->name() + "_" + std::to_string(::getpid()));
    fs::remove_all(root);
    mapsDir = root / "resources" / "maps";
    fs::create_directories(mapsDir);
    const auto png = smallMapPng();
    for (std::string_view name : maps) writeBytes(mapsDir / (std::string(name) + ".png"), png);
  }
  void TearDown() override { fs::remove_all(root); }

  RunResult run() const {
    const std::string command = "cd '" + root.string() + "' && '" TERRAIN_GEN_EXE "' >'" +
                                (root / "stdout").string() + "' 2>'" + (root / "stderr").string() +
                                "'";
    RunResult result;
    const int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readText(root / "stdout");
    result.err = readText(root / "stderr");
    return result;
  }

  static std::vector<std::string> fatalLines(const std::string& err) {
    std::vector<std::string> found;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("Error generating terrain maps: ") != std::string::npos) found.push_back(line);
    }
    return found;
  }
};

const std::regex timestamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");

}  // namespace

TEST_F(BatchTest, AllMapsSucceed) {
  const RunResult r = run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Terrain maps generated successfully\n");
  std::istringstream lines(r.err);
  int processing = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(std::regex_search(line, timestamp)) << line;
    if (line.find("Processing Map: ") != std::string::npos) ++processing;
  }
  EXPECT_EQ(processing, 25);
  for (std::string_view name : maps) {
    const std::string base = (mapsDir / name).string();
    EXPECT_EQ(fs::file_size(base + ".bin"), 4U + 40 * 30) << name;
    EXPECT_EQ(fs::file_size(base + "Mini.bin"), 4U + 20 * 15) << name;
    EXPECT_GT(fs::file_size(base + "Thumb.webp"), 0U) << name;
  }
}

TEST_F(BatchTest, MissingMapIsReportedWithItsFullPathAndOthersAreWritten) {
  fs::remove(mapsDir / "Hawaii.png");
  const RunResult r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::string path = (mapsDir / "Hawaii.png").string();
  const auto fatal = fatalLines(r.err);
  ASSERT_EQ(fatal.size(), 1U) << r.err;
  EXPECT_TRUE(std::regex_search(fatal[0], timestamp));
  EXPECT_EQ(fatal[0].substr(20), "Error generating terrain maps: failed to read map file " + path +
                                     ": open " + path + ": no such file or directory");
  for (std::string_view name : maps) {
    EXPECT_EQ(fs::exists(mapsDir / (std::string(name) + ".bin")), name != "Hawaii") << name;
  }
}

TEST_F(BatchTest, SeveralFailuresReportExactlyOne) {
  writeBytes(mapsDir / "Orkney.png", {'n', 'o', 't', ' ', 'p', 'n', 'g'});
  auto truncated = smallMapPng();
  truncated.resize(truncated.size() / 2);
  writeBytes(mapsDir / "Globe.png", truncated);
  const RunResult r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const auto fatal = fatalLines(r.err);
  ASSERT_EQ(fatal.size(), 1U) << r.err;
  const std::regex either(
      R"(Error generating terrain maps: failed to generate map for (Orkney|Globe): failed to decode PNG: .+)");
  EXPECT_TRUE(std::regex_search(fatal[0], either)) << fatal[0];
  EXPECT_TRUE(fs::exists(mapsDir / "Hawaii.bin"));
  EXPECT_FALSE(fs::exists(mapsDir / "Orkney.bin"));
}

TEST_F(BatchTest, UnwritableMiniMapKeepsMainMapAndSkipsThumbnail) {
  fs::create_directory(mapsDir / "HawaiiMini.bin");  // a directory cannot be opened for writing
  const RunResult r = run();
  EXPECT_EQ(r.status, 1);
  const std::string path = (mapsDir / "HawaiiMini.bin").string();
  const auto fatal = fatalLines(r.err);
  ASSERT_EQ(fatal.size(), 1U) << r.err;
  EXPECT_EQ(fatal[0].substr(20), "Error generating terrain maps: failed to write mini map for "
                                 "Hawaii: open " + path + ": is a directory");
  EXPECT_TRUE(fs::exists(mapsDir / "Hawaii.bin"));
  EXPECT_FALSE(fs::exists(mapsDir / "HawaiiThumb.webp"));
}
