#include "write/staged_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/file_error.h"
#include "support/scratch_files.h"
#include "support/whole_files.h"
#include "write/temporary_name.h"

using namespace terrain;
using namespace terrain::test_support;
using test_support::readFileText;
using test_support::TempDir;

namespace fs = std::filesystem;

// The random draws of this process, made the same one for a while where a test wants a clash.
std::atomic<int> repeatedDraws{0};
constexpr std::uint64_t repeatedBits = 0x00000000000000d7;

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) noexcept {
  if (repeatedDraws.load() > 0 && length == sizeof repeatedBits) {
    repeatedDraws.fetch_sub(1);
    std::memcpy(buffer, &repeatedBits, sizeof repeatedBits);
    return static_cast<ssize_t>(length);
  }
  return ::syscall(SYS_getrandom, buffer, length, flags);
}

namespace {

mode_t permissionBits(const fs::path& p) {
  struct stat info {};
  ::stat(p.c_str(), &info);
  return info.st_mode & 07777;
}

// Whether someone holds the lock of the file: a running writer's lock file.
bool lockHeld(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  if (fd >= 0) ::close(fd);
  return held;
}

// The folder's files but the lock files of running writers (this process's own among them).
std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".terrain-gen.") && name.ends_with(".lock") && lockHeld(entry.path())) {
      continue;
    }
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(StagedFile, WriteWholeFileNewFilesGetModeTheUmaskAllowsAndOldFilesKeepTheirs) {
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

// The replacement takes over the old file's permission bits, but never set-user-ID,
// set-group-ID or sticky: a new program in an old one's place must not run with its owner's rights.
TEST(StagedFile, StageWholeFileDropsTheSetIdAndStickyBitsOfTheFileItReplaces) {
  const TempDir dir("staged_file_test");
  const fs::path existing = dir.path() / "existing.bin";
  for (const auto& [old, kept] : {std::pair<mode_t, mode_t>{04755, 0755},
                                  {02750, 0750},
                                  {06711, 0711},
                                  {01644, 0644},
                                  {07777, 0777}}) {
    SCOPED_TRACE(::testing::Message() << "old mode 0" << std::oct << old);
    fs::remove(existing);
    test_support::writeFileBytes(existing, {1});
    ASSERT_EQ(::chmod(existing.c_str(), old), 0);
    ASSERT_EQ(permissionBits(existing), old);
    auto staged = stageWholeFile(existing, std::vector<std::uint8_t>{2});
    ASSERT_TRUE(staged) << staged.error().message;
    EXPECT_EQ(permissionBits(staged->tempPath), kept);
    ASSERT_TRUE(commitStagedFile(*staged));
    EXPECT_EQ(permissionBits(existing), kept);
    EXPECT_EQ(readFileText(existing), std::string{2});
  }
}

TEST(StagedFile, WriteWholeFileOldFilesKeepTheirOwnerWhereAllowed) {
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

TEST(StagedFile, WriteWholeFileReportsOpenFailure) {
  const TempDir dir("staged_file_test");
  const std::string target = dir.path() / "no-such-dir" / "x.bin";
  auto written = writeWholeFile(target, std::vector<std::uint8_t>{1});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "open " + target + ": no such file or directory");
}

// A full disk, made with a file size limit in a child process (SIGXFSZ ignored, so the write
// fails with EFBIG): the write is reported, an old file keeps its content and nothing is left.
TEST(StagedFile, WriteWholeFileFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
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
TEST(StagedFile, WriteWholeFileRefusesWhatCouldNotBeWrittenInPlace) {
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

// What ended writers left of the named outputs goes: their temporary files, whose lock nobody
// holds. A live writer's (its lock held, here by a descriptor of the test's own, or this process's
// own staged file), a file of another name or shape, a link and what cannot be opened stay; so
// does everything of a group whose commit lock another run holds.
TEST(StagedFile, RemoveLeftoversRemovesOnlyUnlockedTemporaryFilesOfTheNamedOutputs) {
  const TempDir dir("staged_file_test");
  const auto put = [&](const std::string& name) {
    std::ofstream(dir.path() / name) << "partial";
    return name;
  };
  put(".x.bin.00000000000000a1.tmp");  // no lock held: its writer ended
  put(".y.bin.00000000000000b2.tmp");
  const std::string running = put(".x.bin.00000000000000c3.tmp");
  const int held = ::open((dir.path() / running).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // An earlier version's run lock file: its files stay while it is held, and it goes once not.
  const std::string olderRun = put(".terrain-gen.00000000000000c4.lock");
  const int olderHeld = ::open((dir.path() / olderRun).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(olderHeld, LOCK_EX), 0);
  put(".terrain-gen.00000000000000b2.lock");
  std::vector<std::string> kept = {
      running,
      put(".y.bin.00000000000000c4.tmp"),
      put(".x.bin.4242.tmp"),
      put(".x.bin.00000000000000A1.tmp"),
      put("x.bin.00000000000000a1.tmp"),
      put("notes.tmp"),
      put(".z.bin.00000000000000a1.tmp"),  // not one of the outputs named
      put(".thesis-draft.odt.00000000deadbeef.tmp"),
      put(".x.bin.png.0000000000000001.tmp"),
      put(".other.bin.00000000000000e5.tmp"),  // its group's commit lock is held below
  };
  fs::create_symlink("notes.tmp", dir.path() / ".y.bin.00000000000000d4.tmp");
  kept.push_back(".y.bin.00000000000000d4.tmp");
  if (::geteuid() != 0) {  // root opens any file
    kept.push_back(put(".y.bin.00000000000000f6.tmp"));
    ASSERT_EQ(::chmod((dir.path() / kept.back()).c_str(), 0), 0);
  }
  auto own = stageWholeFile(dir.path() / "y.bin", std::vector<std::uint8_t>{1});
  ASSERT_TRUE(own) << own.error().message;
  kept.push_back(fs::path(own->tempPath).filename());

  const auto folder = outputFolder(dir.path());
  ASSERT_TRUE(folder);
  // Another run committing "other.bin", here a child holding that group's commit lock.
  int locked[2], release[2];
  ASSERT_EQ(::pipe(locked), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    {
      const CommitLock lock(folder->fd, "other.bin");
      char byte = 1;
      if (::write(locked[1], &byte, 1) != 1) ::_exit(1);
      ::close(release[1]);
      while (::read(release[0], &byte, 1) > 0) {
      }
    }
    ::_exit(0);
  }
  ::close(locked[1]);
  ::close(release[0]);
  char byte = 0;
  ASSERT_EQ(::read(locked[0], &byte, 1), 1);
  kept.push_back(".terrain-gen.lock");

  const std::vector<std::string> xy = {"x.bin", "y.bin"};
  const std::vector<std::string> other = {"other.bin"};
  const std::span<const std::string> groups[] = {xy, other};
  removeLeftovers(folder->fd, groups);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(filesIn(dir.path()), kept);  // held lock files not listed
  EXPECT_TRUE(fs::exists(dir.path() / olderRun));

  ::close(release[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(locked[0]);
  EXPECT_FALSE(fs::exists(dir.path() / ".terrain-gen.lock"));  // gone with the last lock
  ::close(held);
  ::close(olderHeld);
  ASSERT_TRUE(commitStagedFile(*own));
  EXPECT_EQ(readFileText(dir.path() / "y.bin"), "\x01");
}

// A group whose last rename fails (its temporary file is gone) is put back as it was: an old
// file again in its place, a file that did not exist removed again.
TEST(StagedFile, CommitStagedFilesPutsBackWhatWasRenamedWhenALaterRenameFails) {
  const TempDir dir("staged_file_test");
  const fs::path old = dir.path() / "old.bin";
  const fs::path fresh = dir.path() / "fresh.bin";
  const fs::path last = dir.path() / "last.bin";
  ASSERT_TRUE(writeWholeFile(old, std::vector<std::uint8_t>{'o'}));
  ASSERT_EQ(::chmod(old.c_str(), 0600), 0);

  std::vector<StagedFile> group;
  for (const fs::path& p : {old, fresh, last}) {
    auto staged = stageWholeFile(p, std::vector<std::uint8_t>{'n'});
    ASSERT_TRUE(staged) << staged.error().message;
    group.push_back(std::move(*staged));
  }
  ASSERT_EQ(::unlink(group[2].tempPath.c_str()), 0);
  auto done = commitStagedFiles(group);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().index, 2U);
  EXPECT_EQ(done.error().error.message, "rename " + last.string() + ": no such file or directory");
  EXPECT_EQ(readFileText(old), "o");
  EXPECT_EQ(permissionBits(old), 0600U);
  EXPECT_FALSE(fs::exists(fresh));
  group.clear();
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"old.bin"});

  // The same group without the fault replaces all three.
  for (const fs::path& p : {old, fresh, last})
    group.push_back(*stageWholeFile(p, std::vector<std::uint8_t>{'n'}));
  ASSERT_TRUE(commitStagedFiles(group));
  for (const fs::path& p : {old, fresh, last}) EXPECT_EQ(readFileText(p), "n") << p;
  EXPECT_EQ(permissionBits(old), 0600U);
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"fresh.bin", "last.bin", "old.bin"}));
}

namespace {

std::size_t openDescriptors() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

}  // namespace

// A staged file stays open from its write to its flush at the commit, and no longer: the batch
// holds at most its maps' staged files at once, and a dropped or committed one gives its
// descriptor back.
TEST(StagedFile, HoldsItsFileOnlyUntilTheCommitOrItsDrop) {
  const TempDir dir("staged_file_test");
  // The folder's first use opens it for the run, and it stays open.
  ASSERT_TRUE(stageWholeFile(dir.path() / "first.bin", std::vector<std::uint8_t>{'f'}));
  const std::size_t before = openDescriptors();
  {
    auto dropped = stageWholeFile(dir.path() / "dropped.bin", std::vector<std::uint8_t>{'d'});
    ASSERT_TRUE(dropped) << dropped.error().message;
    EXPECT_EQ(openDescriptors(), before + 1);
    EXPECT_EQ(readFileText(dropped->tempPath), "d");  // written whole before the commit
  }
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_TRUE(filesIn(dir.path()).empty());

  std::vector<StagedFile> group;
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
    auto staged = stageWholeFile(dir.path() / name, std::vector<std::uint8_t>{'n'});
    ASSERT_TRUE(staged) << staged.error().message;
    group.push_back(std::move(*staged));
  }
  EXPECT_EQ(openDescriptors(), before + 3);
  ASSERT_TRUE(commitStagedFiles(group));
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"a.bin", "b.bin", "c.bin"}));
}

// A temporary name already taken (a clash of draws, or a name someone planted) means another
// draw, not a failure; what is there is left alone.
TEST(StagedFile, ATakenTemporaryNameMeansAnotherDraw) {
  const TempDir dir("staged_file_test");
  const std::string planted = ".x.bin.00000000000000d7.tmp";
  std::ofstream(dir.path() / planted) << "someone else's";
  repeatedDraws = 3;
  const auto written = writeWholeFile(dir.path() / "x.bin", std::vector<std::uint8_t>{'n'});
  const int left = repeatedDraws.exchange(0);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_LT(left, 3);  // the planted name was drawn
  EXPECT_EQ(readFileText(dir.path() / "x.bin"), "n");
  EXPECT_EQ(readFileText(dir.path() / planted), "someone else's");
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{planted, "x.bin"}));
}
