#include "write/temporary_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/file_error.h"

namespace terrain {

namespace {

constexpr std::string_view lockPrefix = ".terrain-gen.";
constexpr std::string_view lockSuffix = ".lock";
constexpr std::string_view tempSuffix = ".tmp";
constexpr std::size_t tokenLength = 16;

std::string newToken() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    // No entropy yet (early boot): the clock will do, since the lock file's O_EXCL is what makes
    // a token ours, and a clash only means another draw.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    bits = static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
           static_cast<std::uint64_t>(now.tv_sec) ^ static_cast<std::uint64_t>(::getpid()) << 32;
  }
  return fmt::format("{:016x}", bits);
}

bool isToken(std::string_view text) {
  return text.size() == tokenLength &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The token of a lock file or of a temporary file of any writer, or "".
std::string_view tokenOf(std::string_view entry) {
  if (entry.starts_with(lockPrefix) && entry.ends_with(lockSuffix)) {
    const std::string_view token =
        entry.substr(lockPrefix.size(), entry.size() - lockPrefix.size() - lockSuffix.size());
    return isToken(token) ? token : std::string_view{};
  }
  // "." name "." token ".tmp", with a name of at least one character
  if (entry.size() < 1 + 1 + 1 + tokenLength + tempSuffix.size() || entry[0] != '.' ||
      !entry.ends_with(tempSuffix)) {
    return {};
  }
  const std::size_t dot = entry.size() - tempSuffix.size() - tokenLength - 1;
  if (entry[dot] != '.') return {};
  const std::string_view token = entry.substr(dot + 1, tokenLength);
  return isToken(token) ? token : std::string_view{};
}

bool sameFile(int fd, int folder, const std::string& name) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 &&
         ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::string lockName(std::string_view token) {
  return fmt::format("{}{}{}", lockPrefix, token, lockSuffix);
}

// Takes the lock of `token`'s lock file if its writer has ended: returns the descriptor holding
// it (-1 with no lock file at all), or nullopt while the writer runs or nothing can be said.
std::optional<int> endedWriter(int folder, std::string_view token) {
  const int fd =
      ::openat(folder, lockName(token).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? std::optional<int>(-1) : std::nullopt;
  // Where locks are not supported at all, nothing can be said either; the files stay.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !sameFile(fd, folder, lockName(token))) {
    ::close(fd);
    return std::nullopt;
  }
  return fd;
}

// Removes the temporary files of writers that have ended, then their lock files. A lock file is
// removed only while its lock is held here, and a writer checks after taking its lock that its
// file is still in place, so a lock file just created and not yet locked is never lost unseen.
void removeLeftovers(int folder, std::string_view ownToken) {
  const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);  // the listing closes its descriptor
  DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (listing == nullptr) {
    if (copy >= 0) ::close(copy);
    return;
  }
  std::map<std::string, std::vector<std::string>> byToken;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view token = tokenOf(entry->d_name);
    if (!token.empty() && token != ownToken)
      byToken[std::string(token)].emplace_back(entry->d_name);
  }
  ::closedir(listing);
  for (const auto& [token, files] : byToken) {
    const std::optional<int> lock = endedWriter(folder, token);
    if (!lock) continue;
    for (const std::string& file : files) {
      if (file != lockName(token)) ::unlinkat(folder, file.c_str(), 0);
    }
    if (*lock >= 0) {
      ::unlinkat(folder, lockName(token).c_str(), 0);
      ::close(*lock);
    }
  }
}

// One folder's lock file, held for the life of the process.
struct Session {
  std::string folder;
  std::string token;
  int lockFd = -1;
};

struct Sessions {
  std::mutex mutex;
  std::vector<Session> open;

  // At a normal exit the lock files go; a killed process leaves its own to the next clean-up.
  ~Sessions() {
    for (const Session& s : open) {
      ::unlink((s.folder + "/" + lockName(s.token)).c_str());
      ::close(s.lockFd);
    }
  }
};

Sessions& sessions() {
  static Sessions all;
  return all;
}

// Creates and locks a lock file of a token of our own in `folder`.
expected<Session, int> startSession(const std::string& folder) {
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return unexpected(errno);
  for (;;) {
    Session session{folder, newToken(), -1};
    const std::string name = lockName(session.token);
    session.lockFd = ::openat(dir.fd, name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (session.lockFd < 0) {
      if (errno == EEXIST) continue;
      return unexpected(errno);
    }
    const int locked = ::flock(session.lockFd, LOCK_EX | LOCK_NB);
    if (locked != 0 && errno != EWOULDBLOCK) {
      // No locks on this file system: the files are still ours, and others' clean-ups leave them.
      removeLeftovers(dir.fd, session.token);
      return session;
    }
    // A clean-up took the new file before we locked it: draw again.
    if (locked != 0 || !sameFile(session.lockFd, dir.fd, name)) {
      ::close(session.lockFd);
      continue;
    }
    removeLeftovers(dir.fd, session.token);
    return session;
  }
}

}  // namespace

expected<std::string, int> temporaryPath(const std::string& folder, const std::string& name) {
  Sessions& all = sessions();
  std::lock_guard lock(all.mutex);
  auto found = std::find_if(all.open.begin(), all.open.end(),
                            [&](const Session& s) { return s.folder == folder; });
  // A folder removed and made again, or a lock file removed by hand, gets a new session.
  if (found != all.open.end()) {
    if (!sameFile(found->lockFd, AT_FDCWD, folder + "/" + lockName(found->token))) {
      ::close(found->lockFd);
      all.open.erase(found);
      found = all.open.end();
    }
  }
  if (found == all.open.end()) {
    auto started = startSession(folder);
    if (!started) return unexpected(started.error());
    all.open.push_back(std::move(*started));
    found = all.open.end() - 1;
  }
  return fmt::format("{}/.{}.{}{}", folder == "/" ? "" : folder, name, found->token, tempSuffix);
}

}  // namespace terrain
