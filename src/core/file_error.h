// Pieces shared by the whole-file operations: their error text and a descriptor that closes itself.
#pragma once

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "core/error.h"

namespace terrain {

// The operating system's reason, in lower case as error chains read: "no such file or directory".
inline std::string osReason(int errnum) {
  std::string text = std::strerror(errnum);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "write /abs/x.bin: no space left on device"
inline Error fileError(std::string_view operation, std::string_view path, int errnum) {
  return makeError("{} {}: {}", operation, path, osReason(errnum));
}

// Closes on every way out of the whole-file operations.
struct FileDescriptor {
  int fd = -1;
  FileDescriptor() = default;
  explicit FileDescriptor(int opened) : fd(opened) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  // Closes now and reports the result, which for a written file can be the first sign of a
  // failed write (a network file system reports it here).
  int release() {
    const int result = ::close(fd);
    fd = -1;
    return result;
  }
};

}  // namespace terrain
