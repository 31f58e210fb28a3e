#include "write/temporary_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace terrain {

namespace {

constexpr std::string_view commitLockName = ".terrain-gen.lock";
constexpr std::string_view tempSuffix = ".tmp";
constexpr std::size_t tokenLength = 16;
// Draws of a fresh name before giving up; each clash is another run's or a planted file.
constexpr int nameAttempts = 64;

std::string newToken() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    // No entropy yet (early boot): the clock will do, since O_EXCL is what makes a name ours,
    // and a clash only means another draw.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    static std::atomic<std::uint64_t> draws{0};
    bits = static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
           static_cast<std::uint64_t>(now.tv_sec) ^ static_cast<std::uint64_t>(::getpid()) << 32 ^
           draws.fetch_add(1) * 0xBF58476D1CE4E5B9u;
  }
  return fmt::format("{:016x}", bits);
}

bool isToken(std::string_view text) {
  return text.size() == tokenLength &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The output a temporary file is for ("x.bin" of ".x.bin.<token>.tmp"), or "".
std::string_view targetOf(std::string_view entry) {
  if (entry.size() < 1 + 1 + 1 + tokenLength + tempSuffix.size() || entry[0] != '.' ||
      !entry.ends_with(tempSuffix)) {
    return {};
  }
  const std::size_t dot = entry.size() - tempSuffix.size() - tokenLength - 1;
  if (entry[dot] != '.' || !isToken(entry.substr(dot + 1, tokenLength))) return {};
  return entry.substr(1, dot - 1);
}

// The token of an earlier version's run lock file ".terrain-gen.<token>.lock", or "".
std::string_view runLockToken(std::string_view entry) {
  constexpr std::string_view prefix = ".terrain-gen.";
  constexpr std::string_view suffix = ".lock";
  if (entry.size() != prefix.size() + tokenLength + suffix.size() || !entry.starts_with(prefix) ||
      !entry.ends_with(suffix)) {
    return {};
  }
  const std::string_view token = entry.substr(prefix.size(), tokenLength);
  return isToken(token) ? token : std::string_view{};
}

bool sameFile(int fd, int folder, const std::string& name) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 &&
         ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool appendOnly(int fd) {
  int flags = 0;
  return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
         (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

struct Folder {
  std::string path;
  OutputFolder open;
  bool pinned = false;
};

// A lock of one byte (or, with length 0, the whole file) of an open file description.
bool lockRange(int fd, off_t start, off_t length, bool wait) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range) == 0) return true;
    if (errno != EINTR) return false;
  }
}

struct Folders {
  std::mutex mutex;
  std::vector<Folder> all;

  ~Folders() {
    for (const Folder& f : all) ::close(f.open.fd);
  }
};

Folders& folders() {
  static Folders all;
  return all;
}

expected<OutputFolder, int> openFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return unexpected(errno);
  return OutputFolder{fd, appendOnly(fd)};
}

// Where a group's key puts its byte in the commit lock file: the same for every run.
off_t keyOffset(std::string_view key) {
  std::uint32_t hash = 2166136261u;
  for (const char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return static_cast<off_t>(hash & 0x7fffffff);
}

// The commit lock file, its byte for `key` locked (waiting for it, or not), or -1.
int lockCommit(int folder, std::string_view key, bool wait, bool& busy) {
  busy = false;
  for (int attempt = 0; attempt < nameAttempts; ++attempt) {
    const int fd = ::openat(folder, commitLockName.data(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return -1;
    }
    if (!lockRange(fd, keyOffset(key), 1, wait)) {
      busy = errno == EAGAIN || errno == EACCES;
      ::close(fd);
      return -1;
    }
    // A run removed the file before this lock: a lock on it no longer excludes anyone.
    if (sameFile(fd, folder, std::string(commitLockName))) return fd;
    ::close(fd);
  }
  return -1;
}

// The lock file goes with the last lock on it: when no other run holds a byte of it now. A run
// that has it open finds it gone after taking its lock, and makes a new one. Where two release at
// once, each first sees the other's byte; so each lets its own go and looks again, and the last to
// let go finds the file free.
void unlockCommit(int folder, int fd) {
  if (fd < 0) return;
  const auto removeIfFree = [&] {
    if (!lockRange(fd, 0, 0, false)) return false;
    if (sameFile(fd, folder, std::string(commitLockName))) {
      ::unlinkat(folder, commitLockName.data(), 0);
    }
    return true;
  };
  if (!removeIfFree()) {
    struct flock all {};
    all.l_type = F_UNLCK;
    all.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &all) == 0) removeIfFree();
  }
  ::close(fd);
}

}  // namespace

expected<OutputFolder, int> outputFolder(const std::string& path) {
  Folders& f = folders();
  std::lock_guard lock(f.mutex);
  const auto found =
      std::find_if(f.all.begin(), f.all.end(), [&](const Folder& e) { return e.path == path; });
  if (found != f.all.end()) {
    if (found->pinned) return found->open;
    struct stat held {};
    struct stat named {};
    if (::fstat(found->open.fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      return found->open;
    }
  }
  auto opened = openFolder(path);
  if (!opened) return unexpected(opened.error());
  // A folder that went is kept open, no longer found by its path: a staged file of it may still
  // be removed through it.
  if (found != f.all.end()) found->path.clear();
  f.all.push_back(Folder{path, *opened, false});
  return *opened;
}

expected<OutputFolder, int> pinOutputFolder(const std::string& path) {
  auto opened = openFolder(path);
  if (!opened) return unexpected(opened.error());
  Folders& f = folders();
  std::lock_guard lock(f.mutex);
  for (Folder& entry : f.all) {
    if (entry.path == path) entry.path.clear();  // no longer found by its path
  }
  f.all.push_back(Folder{path, *opened, true});
  return *opened;
}

void unpinOutputFolder(const std::string& path) {
  Folders& f = folders();
  std::lock_guard lock(f.mutex);
  for (Folder& entry : f.all) {
    if (entry.path == path && entry.pinned) entry.pinned = false;
  }
}

expected<TemporaryFile, int> createTemporaryFile(int folder, std::string_view name) {
  int clash = EEXIST;
  for (int attempt = 0; attempt < nameAttempts; ++attempt) {
    TemporaryFile temp{fmt::format(".{}.{}{}", name, newToken(), tempSuffix), -1};
    temp.fd = ::openat(folder, temp.name.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (temp.fd < 0) {
      if (errno == EEXIST) continue;
      return unexpected(errno);
    }
    if (::flock(temp.fd, LOCK_EX | LOCK_NB) != 0) {
      // Another run's clean-up holds it and will remove it: draw again.
      if (errno == EWOULDBLOCK) {
        clash = errno;
        ::close(temp.fd);
        continue;
      }
      // No locks on this file system: nobody's clean-up can take it for a leftover either.
    } else if (!sameFile(temp.fd, folder, temp.name)) {
      // Removed between its creation and the lock: the file is no longer the name's.
      ::close(temp.fd);
      continue;
    }
    return temp;
  }
  return unexpected(clash);
}

CommitLock::CommitLock(int folder, std::string_view key) : folder_(folder) {
  bool busy = false;
  fd_ = lockCommit(folder, key, true, busy);
}

CommitLock::~CommitLock() {
  unlockCommit(folder_, fd_);
}

void removeLeftovers(int folder, std::span<const std::span<const std::string>> groups) {
  const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);  // the listing closes its descriptor
  DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (listing == nullptr) {
    if (copy >= 0) ::close(copy);
    return;
  }
  std::vector<std::vector<std::string>> found(groups.size());
  std::vector<std::string> runLocks;
  while (const dirent* entry = ::readdir(listing)) {
    if (!runLockToken(entry->d_name).empty()) runLocks.emplace_back(entry->d_name);
    const std::string_view target = targetOf(entry->d_name);
    if (target.empty()) continue;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (std::find(groups[g].begin(), groups[g].end(), target) != groups[g].end()) {
        found[g].emplace_back(entry->d_name);
      }
    }
  }
  ::closedir(listing);
  // Earlier versions locked one ".terrain-gen.<token>.lock" per run, not each file: the files of
  // such a run that still runs (or whose lock cannot be read) stay, and a lock file of one that
  // ended goes, last, while its lock is held here.
  std::vector<std::string> liveTokens;
  std::vector<std::pair<std::string, int>> endedRuns;
  for (const std::string& name : runLocks) {
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(fd, folder, name)) {
      endedRuns.emplace_back(name, fd);
      continue;
    }
    if (fd >= 0) ::close(fd);
    liveTokens.emplace_back(runLockToken(name));
  }
  for (auto& names : found) {
    std::erase_if(names, [&](const std::string& name) {
      const std::string_view token =
          std::string_view(name).substr(name.size() - tempSuffix.size() - tokenLength, tokenLength);
      return std::find(liveTokens.begin(), liveTokens.end(), token) != liveTokens.end();
    });
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (found[g].empty() || groups[g].empty()) continue;
    // While a run commits the group, its temporary names can hold the old files it puts back.
    bool busy = false;
    const int commit = lockCommit(folder, groups[g].front(), false, busy);
    if (commit < 0 && busy) continue;
    for (const std::string& name : found[g]) {
      const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;  // a link, or a file not ours to open: not a leftover of ours
      struct stat info {};
      if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
          sameFile(fd, folder, name)) {
        ::unlinkat(folder, name.c_str(), 0);
      }
      ::close(fd);
    }
    unlockCommit(folder, commit);
  }
  for (const auto& [name, fd] : endedRuns) {
    ::unlinkat(folder, name.c_str(), 0);
    ::close(fd);
  }
}

}  // namespace terrain
