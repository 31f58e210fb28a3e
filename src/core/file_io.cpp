#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "core/file_error.h"

namespace terrain {

expected<std::string, Error> currentDirectory() {
  std::string buffer(256, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return unexpected(makeError("getwd: {}", osReason(errno)));
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

std::string joinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (std::string_view element : elements) {
    if (element.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += element;
  }
  if (joined.empty()) return "";

  // Clean: split on '/', drop empty and "." elements, let ".." remove its parent (at the root it
  // stays at the root; in a relative path a leading ".." is kept).
  const bool rooted = joined.front() == '/';
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (rooted) continue;
    }
    parts.push_back(part);
  }
  std::string cleaned = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) cleaned += '/';
    cleaned += parts[i];
  }
  return cleaned.empty() ? "." : cleaned;
}

expected<std::vector<std::uint8_t>, Error> readWholeFile(const std::string& path,
                                                         std::uint64_t room) {
  return readWholeFileAt(AT_FDCWD, path, path, room);
}

expected<std::vector<std::uint8_t>, Error> readWholeFileAt(int folder, const std::string& name,
                                                           const std::string& path,
                                                           std::uint64_t room) {
  // Non-blocking, so that opening a FIFO that has no writer returns at once; it is refused below.
  FileDescriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0) return unexpected(fileError("open", path, errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return unexpected(fileError("stat", path, errno));
  if (S_ISDIR(info.st_mode)) return unexpected(fileError("read", path, EISDIR));
  if (!S_ISREG(info.st_mode)) return unexpected(makeError("open {}: not a regular file", path));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > room) {
    constexpr std::uint64_t mebibyte = 1 << 20;
    return unexpected(makeError("read {}: the file is {} MiB; only {} MiB of memory are available",
                                path, (size + mebibyte - 1) / mebibyte, room / mebibyte));
  }

  try {
    // One byte more than the file, so that the end shows without growing (and so copying) the
    // buffer; it only grows if the file grew since the fstat.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size) + 1);
    std::size_t filled = 0;
    for (;;) {
      if (filled == data.size()) data.resize(data.size() + (1 << 16));
      const ssize_t n = ::read(file.fd, data.data() + filled, data.size() - filled);
      if (n < 0) {
        if (errno == EINTR) continue;
        return unexpected(fileError("read", path, errno));
      }
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    data.resize(filled);
    return data;
  } catch (const std::bad_alloc&) {
    return unexpected(fileError("read", path, ENOMEM));
  }
}

}  // namespace terrain
