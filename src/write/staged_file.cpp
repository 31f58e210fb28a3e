#include "write/staged_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "core/file_error.h"
#include "write/temporary_name.h"

namespace terrain {

namespace {

struct SplitPath {
  std::string folder;
  std::string name;
};

SplitPath splitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// What the replacement takes over from the file in `path`'s place: the mode and owner of a
// regular file; nothing from anything else, and nothing from a symbolic link's target. Refuses
// what could not have been written in place: a folder, a regular file without write permission.
expected<std::optional<struct stat>, Error> fileToReplace(const std::string& path) {
  // O_NOFOLLOW: a link fails with ELOOP and is replaced like a missing file. O_NONBLOCK: a FIFO
  // without a reader fails at once instead of waiting for one.
  FileDescriptor probe(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (probe.fd < 0) {
    if (errno == ENOENT || errno == ELOOP) return std::nullopt;
    return unexpected(fileError("open", path, errno));
  }
  struct stat old {};
  if (::fstat(probe.fd, &old) != 0 || !S_ISREG(old.st_mode)) return std::nullopt;
  return old;
}

bool writeAll(int fd, std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

void syncFolder(const std::string& path) {
  FileDescriptor folder(::open(splitPath(path).folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.fd >= 0) ::fsync(folder.fd);
}

// The data must be on disk before the rename can make it the file: otherwise a power cut can leave
// the new name on an empty or partly written file on file systems that order nothing.
expected<void, Error> flushStaged(StagedFile& staged) {
  if (staged.fd < 0) return {};
  if (::fsync(staged.fd) != 0) return unexpected(fileError("sync", staged.path, errno));
  // A network file system can report a failed write as late as here.
  const int closed = ::close(std::exchange(staged.fd, -1));
  if (closed != 0) return unexpected(fileError("close", staged.path, errno));
  return {};
}

// How a staged file went in place, for putting it back.
enum class Replaced { exchanged, created, overwritten };

// Puts the new file at `staged.path`. Where it can, the old file is kept at the temporary name
// (an exchange of the two names), for the group to put back or remove afterwards.
expected<Replaced, int> replace(const StagedFile& staged) {
  if (::renameat2(AT_FDCWD, staged.tempPath.c_str(), AT_FDCWD, staged.path.c_str(),
                  RENAME_EXCHANGE) == 0) {
    return Replaced::exchanged;
  }
  const int exchangeError = errno;
  if (exchangeError != ENOENT && exchangeError != EINVAL && exchangeError != ENOSYS) {
    return unexpected(exchangeError);
  }
  if (::rename(staged.tempPath.c_str(), staged.path.c_str()) != 0) return unexpected(errno);
  return exchangeError == ENOENT ? Replaced::created : Replaced::overwritten;
}

}  // namespace

StagedFile::StagedFile(std::string target, std::string temp)
    : path(std::move(target)), tempPath(std::move(temp)) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : path(std::move(other.path)),
      tempPath(std::exchange(other.tempPath, {})),
      fd(std::exchange(other.fd, -1)) {}

StagedFile::~StagedFile() {
  if (fd >= 0) ::close(fd);
  if (!tempPath.empty()) ::unlink(tempPath.c_str());
}

expected<StagedFile, Error> stageWholeFile(const std::string& path,
                                           std::span<const std::uint8_t> data) {
  auto old = fileToReplace(path);
  if (!old) return unexpected(old.error());

  const SplitPath target = splitPath(path);
  auto temp = temporaryPath(target.folder, target.name);
  if (!temp) return unexpected(fileError("open", path, temp.error()));
  FileDescriptor file(::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (file.fd < 0) return unexpected(fileError("open", path, errno));
  StagedFile staged(path, std::move(*temp));  // from here on, every failure removes the file

  if (*old) {
    const struct stat& replaced = **old;
    // Only a privileged process can give a file away; a refusal just leaves the file ours.
    if (replaced.st_uid != ::geteuid() || replaced.st_gid != ::getegid()) {
      [[maybe_unused]] const int given = ::fchown(file.fd, replaced.st_uid, replaced.st_gid);
    }
    if (::fchmod(file.fd, replaced.st_mode & 0777) != 0) {
      return unexpected(fileError("chmod", path, errno));
    }
  }
  if (!writeAll(file.fd, data)) return unexpected(fileError("write", path, errno));
  // The device starts on the data now, while the map's other files are made and other maps run;
  // the commit's flush then mostly finds it done. Only a start: a refusal (a file system without
  // it) leaves the whole flush to the commit.
  [[maybe_unused]] const int started = ::sync_file_range(file.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  staged.fd = std::exchange(file.fd, -1);
  return staged;
}


expected<void, CommitFailure> commitStagedFiles(std::span<StagedFile> group) {
  // Each flush waits for what is still in flight of its own file; the writebacks started when the
  // files were staged have run side by side meanwhile.
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (auto flushed = flushStaged(group[i]); !flushed) {
      return unexpected(CommitFailure{i, std::move(flushed.error())});
    }
  }
  std::vector<Replaced> done;
  done.reserve(group.size());
  for (StagedFile& staged : group) {
    auto replaced = replace(staged);
    if (replaced) {
      done.push_back(*replaced);
      continue;
    }
    const std::size_t failed = done.size();
    // Undo in reverse order. What cannot be undone stays as it is: there is nothing better left.
    while (!done.empty()) {
      const StagedFile& back = group[done.size() - 1];
      if (done.back() == Replaced::exchanged) {
        ::rename(back.tempPath.c_str(), back.path.c_str());
      } else if (done.back() == Replaced::created) {
        ::unlink(back.path.c_str());
      }
      done.pop_back();
    }
    return unexpected(CommitFailure{failed, fileError("rename", staged.path, replaced.error())});
  }
  for (std::size_t i = 0; i < group.size(); ++i) {
    // An exchanged temporary name now holds the old file, which goes; the others are gone.
    if (done[i] == Replaced::exchanged) ::unlink(group[i].tempPath.c_str());
    group[i].tempPath.clear();
  }
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (i == 0 || splitPath(group[i].path).folder != splitPath(group[i - 1].path).folder) {
      syncFolder(group[i].path);
    }
  }
  return {};
}

expected<void, Error> commitStagedFile(StagedFile& staged) {
  if (auto done = commitStagedFiles({&staged, 1}); !done) return unexpected(done.error().error);
  return {};
}

expected<void, Error> writeWholeFile(const std::string& path, std::span<const std::uint8_t> data) {
  auto staged = stageWholeFile(path, data);
  if (!staged) return unexpected(staged.error());
  return commitStagedFile(*staged);
}

}  // namespace terrain
