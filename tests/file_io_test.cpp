#include "core/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() / ("file_io_test_" + std::to_string(::getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

mode_t permissionBits(const fs::path& p) {
  struct stat info {};
  ::stat(p.c_str(), &info);
  return info.st_mode & 07777;
}

}  // namespace

TEST(JoinPath, JoinsWithOneSeparatorAndCleans) {
  struct Case {
    std::string cwd;
    std::string expected;
  };
  const Case cases[] = {
      {"/", "/resources/maps/Hawaii.png"},
      {"/home/user", "/home/user/resources/maps/Hawaii.png"},
      {"/home/user/", "/home/user/resources/maps/Hawaii.png"},
      {"/home//user/./x/..", "/home/user/resources/maps/Hawaii.png"},
      {"/..", "/resources/maps/Hawaii.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(joinPath({c.cwd, "resources", "maps", "Hawaii.png"}), c.expected) << c.cwd;
  }
  EXPECT_EQ(joinPath({"a", "", "b"}), "a/b");
  EXPECT_EQ(joinPath({"../a", "..", ".."}), "../..");
}

TEST(ReadWholeFile, ReadsEveryByte) {
  TempDir dir;
  std::vector<std::uint8_t> content(200000);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(writeWholeFile(dir.path / "big.bin", content));
  auto read = readWholeFile(dir.path / "big.bin");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, content);
}

TEST(ReadWholeFile, ErrorsNameOperationPathAndReason) {
  TempDir dir;
  const std::string missing = dir.path / "Missing.png";
  auto read = readWholeFile(missing);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "open " + missing + ": no such file or directory");

  auto directory = readWholeFile(dir.path);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message, "read " + dir.path.string() + ": is a directory");
}

TEST(WriteWholeFile, NewFilesGetModeTheUmaskAllowsAndOldFilesKeepTheirs) {
  TempDir dir;
  const mode_t oldMask = ::umask(022);
  const fs::path fresh = dir.path / "fresh.bin";
  ASSERT_TRUE(writeWholeFile(fresh, std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(permissionBits(fresh), 0644U);

  const fs::path existing = dir.path / "existing.bin";
  ASSERT_TRUE(writeWholeFile(existing, std::vector<std::uint8_t>(100, 9)));
  ::chmod(existing.c_str(), 0600);
  ASSERT_TRUE(writeWholeFile(existing, std::vector<std::uint8_t>{5}));
  ::umask(oldMask);
  EXPECT_EQ(permissionBits(existing), 0600U);
  EXPECT_EQ(fs::file_size(existing), 1U);  // truncated, not overwritten in place
}

TEST(WriteWholeFile, ReportsOpenFailure) {
  TempDir dir;
  const std::string target = dir.path / "no-such-dir" / "x.bin";
  auto written = writeWholeFile(target, std::vector<std::uint8_t>{1});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "open " + target + ": no such file or directory");
}

TEST(CurrentDirectory, IsAbsolute) {
  auto cwd = currentDirectory();
  ASSERT_TRUE(cwd);
  EXPECT_EQ(fs::path(*cwd), fs::current_path());
}
