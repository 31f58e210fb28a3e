// Preloaded into terrain-gen by flush_order_test (LD_PRELOAD): appends one line per flush and per
// rename to the file named by TERRAIN_SYNC_LOG, then does the real call. Lines name inodes, not
// paths, so the test does not depend on what the writer calls its temporary files:
//   sync <thread> <device> <inode> <size> file|folder
//   rename <thread> <device> <inode> <size>      (the file renamed, as it was just before)
// A file's flush is logged once it has returned, a folder's before it starts and a rename once it
// has returned, so the order of the lines is never kinder than the order of the calls.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

template <typename Function>
Function* next(const char* name) {
  return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

// One write of one whole line to a file opened for appending, so lines from the batch's threads
// never mix.
void record(const char* kind, const struct stat& info, const char* tail) {
  const char* log = std::getenv("TERRAIN_SYNC_LOG");
  if (log == nullptr) return;
  char line[160];
  const int length = std::snprintf(line, sizeof line, "%s %d %ju %ju %jd%s\n", kind, ::gettid(),
                                   static_cast<std::uintmax_t>(info.st_dev),
                                   static_cast<std::uintmax_t>(info.st_ino),
                                   static_cast<std::intmax_t>(info.st_size), tail);
  const int saved = errno;
  const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t written = ::write(fd, line, static_cast<std::size_t>(length));
    ::close(fd);
  }
  errno = saved;
}

template <typename Flush>
int flushed(Flush* flush, int fd) {
  struct stat info {};
  const bool known = ::fstat(fd, &info) == 0;
  const bool folder = known && S_ISDIR(info.st_mode);
  if (folder) record("sync", info, " folder");
  const int result = flush(fd);
  if (known && !folder && result == 0) record("sync", info, " file");
  return result;
}

template <typename Rename>
int renamed(int fromFolder, const char* from, Rename rename) {
  struct stat info {};
  const bool known = ::fstatat(fromFolder, from, &info, AT_SYMLINK_NOFOLLOW) == 0;
  const int result = rename();
  if (known && result == 0) record("rename", info, "");
  return result;
}

}  // namespace

extern "C" {

int fsync(int fd) {
  static auto* const real = next<int(int)>("fsync");
  return flushed(real, fd);
}

int fdatasync(int fd) {
  static auto* const real = next<int(int)>("fdatasync");
  return flushed(real, fd);
}

int rename(const char* from, const char* to) noexcept {
  static auto* const real = next<int(const char*, const char*)>("rename");
  return renamed(AT_FDCWD, from, [&] { return real(from, to); });
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
  static auto* const real = next<int(int, const char*, int, const char*)>("renameat");
  return renamed(fromFolder, from, [&] { return real(fromFolder, from, toFolder, to); });
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
              unsigned flags) noexcept {
  static auto* const real = next<int(int, const char*, int, const char*, unsigned)>("renameat2");
  return renamed(fromFolder, from, [&] { return real(fromFolder, from, toFolder, to, flags); });
}

}  // extern "C"
