#include "write/staged_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

std::string joinFolder(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// What the replacement takes over from a regular file in its place.
struct Replaced {
  struct stat info;
  std::vector<char> acl;  // its access ACL as stored, or empty
};

constexpr const char* aclAttribute = "system.posix_acl_access";

std::vector<char> accessAcl(int fd) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, aclAttribute, nullptr, 0);
    if (size <= 0) return {};
    std::vector<char> acl(static_cast<std::size_t>(size));
    const ssize_t got = ::fgetxattr(fd, aclAttribute, acl.data(), acl.size());
    if (got >= 0) {
      acl.resize(static_cast<std::size_t>(got));
      return acl;
    }
    if (errno != ERANGE) return {};  // grown meanwhile: again
  }
}

// What the replacement takes over from the file in `name`'s place: the mode, ACL and owner of a
// regular file; nothing from anything else, and nothing from a symbolic link's target. Refuses
// what could not have been written in place: a folder, a regular file without write permission.
// Only a regular file is opened: a FIFO or a device could block or act on an open.
expected<std::optional<Replaced>, Error> fileToReplace(int folder, const std::string& name,
                                                       const std::string& path) {
  struct stat named {};
  if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return unexpected(fileError("open", path, errno));
  }
  if (S_ISDIR(named.st_mode)) return unexpected(fileError("open", path, EISDIR));
  if (!S_ISREG(named.st_mode)) return std::nullopt;
  // O_NOFOLLOW and O_NONBLOCK: the name may have been switched since to a link or a FIFO.
  FileDescriptor probe(
      ::openat(folder, name.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (probe.fd < 0) {
    if (errno == ENOENT || errno == ELOOP || errno == ENXIO) return std::nullopt;
    return unexpected(fileError("open", path, errno));
  }
  Replaced old{};
  if (::fstat(probe.fd, &old.info) != 0 || !S_ISREG(old.info.st_mode)) return std::nullopt;
  old.acl = accessAcl(probe.fd);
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

// The data must be on disk before the rename can make it the file: otherwise a power cut can leave
// the new name on an empty or partly written file on file systems that order nothing. The
// writeback started at staging has mostly done this by now.
expected<void, Error> flushStaged(const StagedFile& staged) {
  if (staged.lockFd < 0) return {};
  if (::fsync(staged.lockFd) != 0) return unexpected(fileError("sync", staged.path, errno));
  return {};
}

// How a staged file went in place, for putting it back.
enum class HowReplaced { exchanged, created, overwritten };

// Puts the new file at `staged.path`. Where it can, the old file is kept at the temporary name
// (an exchange of the two names), for the group to put back or remove afterwards.
expected<HowReplaced, int> replace(const StagedFile& staged) {
  const char* from = staged.tempName.c_str();
  const char* to = staged.name.c_str();
  if (::renameat2(staged.folder, from, staged.folder, to, RENAME_EXCHANGE) == 0) {
    return HowReplaced::exchanged;
  }
  const int exchangeError = errno;
  if (exchangeError != ENOENT && exchangeError != EINVAL && exchangeError != ENOSYS) {
    return unexpected(exchangeError);
  }
  if (::renameat(staged.folder, from, staged.folder, to) != 0) return unexpected(errno);
  return exchangeError == ENOENT ? HowReplaced::created : HowReplaced::overwritten;
}

// A rename the folder itself refuses names the folder; any other names the file.
Error renameError(const StagedFile& staged, int errnum) {
  if (errnum == EPERM || errnum == EACCES || errnum == EROFS) {
    return fileError("rename in", splitPath(staged.path).folder, errnum);
  }
  return fileError("rename", staged.path, errnum);
}

}  // namespace

StagedFile::StagedFile(std::string target, std::string temp)
    : path(std::move(target)), tempPath(std::move(temp)) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : path(std::move(other.path)),
      tempPath(std::exchange(other.tempPath, {})),
      folder(other.folder),
      name(std::move(other.name)),
      tempName(std::exchange(other.tempName, {})),
      lockFd(std::exchange(other.lockFd, -1)) {}

StagedFile::~StagedFile() {
  if (!tempName.empty()) ::unlinkat(folder, tempName.c_str(), 0);
  if (lockFd >= 0) ::close(lockFd);
}

expected<StagedFile, Error> stageWholeFile(const std::string& path,
                                           std::span<const std::uint8_t> data) {
  const SplitPath target = splitPath(path);
  auto folder = outputFolder(target.folder);
  if (!folder) return unexpected(fileError("open", path, folder.error()));
  auto old = fileToReplace(folder->fd, target.name, path);
  if (!old) return unexpected(old.error());
  // Where nothing can be renamed or removed, a staged file could only be left behind.
  if (folder->appendOnly) return unexpected(fileError("rename in", target.folder, EPERM));

  auto temp = createTemporaryFile(folder->fd, target.name);
  if (!temp) {
    const int errnum = temp.error();
    if (errnum == ENAMETOOLONG) {
      return unexpected(fileError(
          "open", fmt::format("{}/.{}.<16 hex digits>.tmp", target.folder, target.name), errnum));
    }
    if (errnum == EACCES || errnum == EPERM || errnum == EROFS || errnum == EDQUOT ||
        errnum == ENOSPC) {
      return unexpected(fileError("create a file in", target.folder, errnum));
    }
    return unexpected(fileError("open", path, errnum));
  }
  FileDescriptor file(temp->fd);
  StagedFile staged(path, joinFolder(target.folder, temp->name));
  staged.folder = folder->fd;
  staged.name = target.name;
  staged.tempName = std::move(temp->name);  // from here on, every failure removes the file
  // The lock stays with the staged file, and with it a descriptor for the flush at the commit;
  // the one written through is closed below.
  staged.lockFd = ::fcntl(file.fd, F_DUPFD_CLOEXEC, 0);

  if (*old) {
    const struct stat& replaced = (*old)->info;
    // Only a privileged process can give a file away; a refusal just leaves the file ours.
    if (replaced.st_uid != ::geteuid() || replaced.st_gid != ::getegid()) {
      [[maybe_unused]] const int given = ::fchown(file.fd, replaced.st_uid, replaced.st_gid);
    }
    if (::fchmod(file.fd, replaced.st_mode & 0777) != 0) {
      return unexpected(fileError("chmod", path, errno));
    }
    // After the mode, whose group bits an ACL reads as its mask: the ACL sets them back.
    const std::vector<char>& acl = (*old)->acl;
    if (!acl.empty() && ::fsetxattr(file.fd, aclAttribute, acl.data(), acl.size(), 0) != 0) {
      return unexpected(fileError("set the access list of", path, errno));
    }
  }
  if (!writeAll(file.fd, data)) return unexpected(fileError("write", path, errno));
  // The device starts on the data now, while the map's other files are made and other maps run;
  // the commit's flush then mostly finds it done. Only a start: a refusal (a file system without
  // it) leaves the whole flush to the commit.
  [[maybe_unused]] const int started = ::sync_file_range(file.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  // A network file system can report a failed write as late as here.
  if (file.release() != 0) return unexpected(fileError("close", path, errno));
  return staged;
}

expected<void, CommitFailure> commitStagedFiles(std::span<StagedFile> group) {
  if (group.empty()) return {};
  // Each flush waits for what is still in flight of its own file; the writebacks started when the
  // files were staged have run side by side meanwhile. Outside the commit lock: another run's
  // commit of the same map need not wait for our disk.
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (auto flushed = flushStaged(group[i]); !flushed) {
      return unexpected(CommitFailure{i, std::move(flushed.error())});
    }
  }
  // Another run's commit of the same files waits here, and ours for it: their renames and
  // put-backs never interleave.
  const CommitLock locked(group.front().folder, group.front().name);
  std::vector<HowReplaced> done;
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
      if (done.back() == HowReplaced::exchanged) {
        ::renameat(back.folder, back.tempName.c_str(), back.folder, back.name.c_str());
      } else if (done.back() == HowReplaced::created) {
        ::unlinkat(back.folder, back.name.c_str(), 0);
      }
      done.pop_back();
    }
    return unexpected(CommitFailure{failed, renameError(staged, replaced.error())});
  }
  for (std::size_t i = 0; i < group.size(); ++i) {
    // An exchanged temporary name now holds the old file, which goes; the others are gone.
    if (done[i] == HowReplaced::exchanged)
      ::unlinkat(group[i].folder, group[i].tempName.c_str(), 0);
    group[i].tempName.clear();
    group[i].tempPath.clear();
    // Nothing of the run's is left under a temporary name: the lock and its descriptor go.
    ::close(std::exchange(group[i].lockFd, -1));
  }
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (i == 0 || group[i].folder != group[i - 1].folder) ::fsync(group[i].folder);
  }
  return {};
}

}  // namespace terrain
