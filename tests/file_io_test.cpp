/*
 * Checks path joining, whole-file reading and the current-directory lookup. The reading tests each
 * build their inputs under their own TempDir, then look at either the bytes or the error of the
 * result. Error messages are compared as complete strings, so the operation, the path and the
 * reason are all fixed by these tests.
 */
#include "core/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch_files.h"

using namespace terrain;
using test_support::TempDir;
using test_support::writeFileBytes;

namespace fs = std::filesystem;

namespace {

TEST(FileIo, JoinPathJoinsWithOneSeparatorAndCleans) {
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
  // An empty part adds no separator of its own, so the result is not "a//b".
  EXPECT_EQ(joinPath({"a", "", "b"}), "a/b");
  // The first ".." cancels "a"; the second has only the leading ".." before it, which cannot be
  // cancelled, so both stay.
  EXPECT_EQ(joinPath({"../a", "..", ".."}), "../..");
}

TEST(FileIo, ReadWholeFileReadsEveryByte) {
  const TempDir dir("file_io_test");
  std::vector<std::uint8_t> content(200000);
  // 7 is odd, so the pattern takes all 256 byte values before it repeats, and data shifted by less
  // than that fails the comparison.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
  writeFileBytes(dir.path() / "big.bin", content);
  auto read = readWholeFile(dir.path() / "big.bin");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, content);
}

TEST(FileIo, ReadWholeFileErrorsNameOperationPathAndReason) {
  const TempDir dir("file_io_test");
  const std::string missing = dir.path() / "Missing.png";
  auto read = readWholeFile(missing);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "open " + missing + ": no such file or directory");

  // Linux lets a directory be opened read-only and fails only when it is read, hence "read" here
  // and "open" above.
  auto directory = readWholeFile(dir.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message, "read " + dir.path().string() + ": is a directory");
}

// What is not a regular file fails at once, without being read (a FIFO without a writer would
// block in open, a device could be endless); a file larger than the room given is refused
// before a buffer is made for it.
TEST(FileIo, ReadWholeFileRefusesWhatIsNotARegularFileOrDoesNotFit) {
  const TempDir dir("file_io_test");
  const std::string fifo = dir.path() / "fifo.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string device = dir.path() / "zero.png";
  // The check must judge the target of the link, while the message still names the link.
  fs::create_symlink("/dev/zero", device);
  const std::string big = dir.path() / "big.png";
  writeFileBytes(big, std::vector<std::uint8_t>(3 << 20, 1));

  struct Case {
    std::string path;
    std::uint64_t room;
    std::string message;
  };
  // The room of 2 MiB plus one byte is reported as 2 MiB: available memory is rounded down.
  const Case cases[] = {
      {fifo, UINT64_MAX, "open " + fifo + ": not a regular file"},
      {device, UINT64_MAX, "open " + device + ": not a regular file"},
      {big, (2 << 20) + 1,
       "read " + big + ": the file is 3 MiB; only 2 MiB of memory are available"},
  };
  for (const Case& c : cases) {
    auto read = readWholeFile(c.path, c.room);
    ASSERT_FALSE(read) << c.path;
    EXPECT_EQ(read.error().message, c.message);
  }
  // Room equal to the file size is enough; the limit is inclusive.
  auto fits = readWholeFile(big, 3 << 20);
  ASSERT_TRUE(fits) << fits.error().message;
  EXPECT_EQ(fits->size(), std::size_t{3} << 20);
}

TEST(FileIo, CurrentDirectoryIsAbsolute) {
  auto cwd = currentDirectory();
  ASSERT_TRUE(cwd);
  // current_path() is absolute, so equality with it also proves that the result is.
  EXPECT_EQ(fs::path(*cwd), fs::current_path());
}

}  // namespace
