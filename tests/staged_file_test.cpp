#include "write/staged_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scratch_files.h"

using namespace terrain;
using test_support::readFileText;
using test_support::TempDir;

namespace fs = std::filesystem;

namespace {

mode_t permissionBits(const fs::path& p) {
  struct stat info {};
  ::stat(p.c_str(), &info);
  return info.st_mode & 07777;
}

std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The id of a process that has ended and been reaped.
pid_t deadProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

}  // namespace

TEST(WriteWholeFile, NewFilesGetModeTheUmaskAllowsAndOldFilesKeepTheirs) {
  const TempDir dir("staged_file_test");
  const mode_t oldMask = ::umask(022);
  const fs::path fresh = dir.path() / "fresh.bin";
  ASSERT_TRUE(writeWholeFile(fresh, std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(permissionBits(fresh), 0644U);

  const fs::path existing = dir.path() / "existing.bin";
  ASSERT_TRUE(writeWholeFile(existing, std::vector<std::uint8_t>(100, 9)));
  ::chmod(existing.c_str(), 0600);
  ASSERT_TRUE(writeWholeFile(existing, std::vector<std::uint8_t>{5}));
  ::umask(oldMask);
  EXPECT_EQ(permissionBits(existing), 0600U);
  EXPECT_EQ(fs::file_size(existing), 1U);  // truncated, not overwritten in place
}

TEST(WriteWholeFile, OldFilesKeepTheirOwnerWhereAllowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  const TempDir dir("staged_file_test");
  const fs::path existing = dir.path() / "existing.bin";
  ASSERT_TRUE(writeWholeFile(existing, std::vector<std::uint8_t>{1}));
  ASSERT_EQ(::chown(existing.c_str(), 12345, 23456), 0);
  ASSERT_TRUE(writeWholeFile(existing, std::vector<std::uint8_t>{2}));
  struct stat info {};
  ASSERT_EQ(::stat(existing.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 12345U);
  EXPECT_EQ(info.st_gid, 23456U);
}

TEST(WriteWholeFile, ReportsOpenFailure) {
  const TempDir dir("staged_file_test");
  const std::string target = dir.path() / "no-such-dir" / "x.bin";
  auto written = writeWholeFile(target, std::vector<std::uint8_t>{1});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "open " + target + ": no such file or directory");
}

// A full disk, made with a file size limit in a child process (SIGXFSZ ignored, so the write
// fails with EFBIG): the write is reported, an old file keeps its content and nothing is left.
TEST(WriteWholeFile, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  const TempDir dir("staged_file_test");
  const std::string existing = dir.path() / "existing.bin";
  const std::string fresh = dir.path() / "fresh.bin";
  const std::string small = dir.path() / "small.bin";
  ASSERT_TRUE(writeWholeFile(existing, std::vector<std::uint8_t>(300, 0xEE)));

  int messages[2];
  ASSERT_EQ(::pipe(messages), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit limit{4096, 4096};
    if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      ::_exit(2);
    }
    std::string report;
    for (const std::string& path : {existing, fresh}) {
      auto written = writeWholeFile(path, std::vector<std::uint8_t>(10000, 1));
      report += (written ? std::string("written") : written.error().message) + "\n";
    }
    auto fits = writeWholeFile(small, std::vector<std::uint8_t>(4096, 2));
    report += (fits ? std::string("written") : fits.error().message) + "\n";
    const bool sent =
        ::write(messages[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    ::_exit(sent ? 0 : 3);
  }
  ::close(messages[1]);
  std::string report;
  char buffer[1024];
  for (ssize_t n; (n = ::read(messages[0], buffer, sizeof buffer)) > 0;) {
    report.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(messages[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  EXPECT_EQ(report, "write " + existing + ": file too large\nwrite " + fresh +
                        ": file too large\nwritten\n");
  EXPECT_EQ(readFileText(existing), std::string(300, '\xEE'));
  EXPECT_EQ(readFileText(small), std::string(4096, '\x02'));
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"existing.bin", "small.bin"}));
}

// What could not be written in place is refused before anything is written, with the same
// message, and the file in the way is left alone.
TEST(WriteWholeFile, RefusesWhatCouldNotBeWrittenInPlace) {
  const TempDir dir("staged_file_test");
  const fs::path folder = dir.path() / "folder.bin";
  fs::create_directory(folder);
  auto written = writeWholeFile(folder, std::vector<std::uint8_t>{1});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "open " + folder.string() + ": is a directory");
  EXPECT_TRUE(fs::is_directory(folder));

  if (::geteuid() != 0) {  // permission bits do not stop root
    const fs::path readOnly = dir.path() / "read-only.bin";
    ASSERT_TRUE(writeWholeFile(readOnly, std::vector<std::uint8_t>{7, 7}));
    ::chmod(readOnly.c_str(), 0444);
    written = writeWholeFile(readOnly, std::vector<std::uint8_t>{1});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "open " + readOnly.string() + ": permission denied");
    EXPECT_EQ(readFileText(readOnly), "\x07\x07");
  }
  std::vector<std::string> files = filesIn(dir.path());
  std::erase(files, "read-only.bin");
  EXPECT_EQ(files, std::vector<std::string>{"folder.bin"});
}

// A killed writer leaves its temporary file; the next write of the same file removes it, but not
// one of a process still running, nor one of another file.
TEST(WriteWholeFile, RemovesTemporaryFilesOfEndedProcesses) {
  const TempDir dir("staged_file_test");
  const auto leftover = [&](const std::string& name, pid_t pid) {
    const fs::path p = dir.path() / ("." + name + "." + std::to_string(pid) + ".tmp");
    std::ofstream(p) << "partial";
    return p.filename().string();
  };
  const pid_t dead = deadProcessId();
  leftover("x.bin", dead);
  leftover("x.bin", ::getpid());  // an earlier process with our id; we have not written x.bin
  const std::string running = leftover("x.bin", ::getppid());
  const std::string other = leftover("y.bin", dead);

  ASSERT_TRUE(writeWholeFile(dir.path() / "x.bin", std::vector<std::uint8_t>{1}));
  std::vector<std::string> expected{running, other, "x.bin"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesIn(dir.path()), expected);
}
