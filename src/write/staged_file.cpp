#include "write/staged_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>
#include <utility>

#include "core/file_error.h"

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

// ".<name>.<pid>.tmp", in the folder of the file it replaces.
std::string tempPath(const SplitPath& target, pid_t pid) {
  return fmt::format("{}/.{}.{}.tmp", target.folder == "/" ? "" : target.folder, target.name, pid);
}

// The process id in a temporary name of `name` ("." name "." digits ".tmp"), or 0.
pid_t tempOwner(std::string_view entry, std::string_view name) {
  constexpr std::string_view suffix = ".tmp";
  if (entry.size() < name.size() + 2 + suffix.size() || entry[0] != '.' ||
      entry.substr(1, name.size()) != name || entry[name.size() + 1] != '.' ||
      !entry.ends_with(suffix)) {
    return 0;
  }
  const std::string_view digits =
      entry.substr(name.size() + 2, entry.size() - name.size() - 2 - suffix.size());
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc{} || end != digits.data() + digits.size() || pid <= 0) return 0;
  return pid;
}

// Removes temporary files of `name` left by processes that no longer run (killed before their
// rename). One with our own id is also a leftover: this process has not staged `name` yet, so it
// came from an earlier process that had the same id. Failures only mean the leftover stays.
void removeLeftovers(const SplitPath& target) {
  DIR* folder = ::opendir(target.folder.c_str());
  if (folder == nullptr) return;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(folder)) {
    const pid_t owner = tempOwner(entry->d_name, target.name);
    if (owner == 0) continue;
    if (owner == self || (::kill(owner, 0) != 0 && errno == ESRCH)) {
      ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
  }
  ::closedir(folder);
}

}  // namespace

StagedFile::StagedFile(std::string target, std::string temp)
    : path(std::move(target)), tempPath(std::move(temp)) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : path(std::move(other.path)), tempPath(std::exchange(other.tempPath, {})) {}

StagedFile::~StagedFile() {
  if (!tempPath.empty()) ::unlink(tempPath.c_str());
}

expected<StagedFile, Error> stageWholeFile(const std::string& path,
                                           std::span<const std::uint8_t> data) {
  // Opening the old file for writing (without truncating it) fails exactly where writing it in
  // place would have: a folder, a file we may not write. It also gives the bits to keep.
  struct stat old {};
  bool exists = false;
  {
    FileDescriptor probe(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (probe.fd >= 0) {
      exists = ::fstat(probe.fd, &old) == 0;
    } else if (errno != ENOENT) {
      return unexpected(fileError("open", path, errno));
    }
  }

  const SplitPath target = splitPath(path);
  removeLeftovers(target);
  const std::string temp = tempPath(target, ::getpid());
  FileDescriptor file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (file.fd < 0) return unexpected(fileError("open", path, errno));
  StagedFile staged(path, temp);  // from here on, every failure removes the temporary file

  if (exists) {
    // Owner first: changing it clears set-id bits, which the mode then restores. Only a
    // privileged process can give a file away; a refusal just leaves the file ours.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      [[maybe_unused]] const int given = ::fchown(file.fd, old.st_uid, old.st_gid);
    }
    if (::fchmod(file.fd, old.st_mode & 07777) != 0) {
      return unexpected(fileError("chmod", path, errno));
    }
  }
  while (!data.empty()) {
    const ssize_t n = ::write(file.fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(fileError("write", path, errno));
    }
    data = data.subspan(static_cast<std::size_t>(n));
  }
  // The data must be on disk before the rename can make it the file: otherwise a power cut can
  // leave the new name on an empty or partly written file on file systems that order nothing.
  if (::fsync(file.fd) != 0) return unexpected(fileError("sync", path, errno));
  if (file.release() != 0) return unexpected(fileError("close", path, errno));
  return staged;
}

expected<void, Error> commitStagedFile(StagedFile& staged) {
  if (::rename(staged.tempPath.c_str(), staged.path.c_str()) != 0) {
    return unexpected(fileError("rename", staged.path, errno));
  }
  staged.tempPath.clear();
  FileDescriptor folder(
      ::open(splitPath(staged.path).folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.fd >= 0) ::fsync(folder.fd);
  return {};
}

expected<void, Error> writeWholeFile(const std::string& path, std::span<const std::uint8_t> data) {
  auto staged = stageWholeFile(path, data);
  if (!staged) return unexpected(staged.error());
  return commitStagedFile(*staged);
}

}  // namespace terrain
