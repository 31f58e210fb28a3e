// Preloaded into terrain-gen by process_boundary_test (LD_PRELOAD) to make conditions that are
// hard to make for real. Each is switched on by its environment variable; without any, every call
// is the real one.
//   TERRAIN_FAULT_STOP_AFTER=<name>  stops the process (SIGSTOP) once, right after the first
//                                    rename onto a file of that name
//   TERRAIN_FAULT_EINTR=1            every other read or write of a regular file fails with EINTR
//                                    before doing anything
//   TERRAIN_FAULT_NO_EXCHANGE=1      renameat2 with RENAME_EXCHANGE fails with EINVAL (a file
//                                    system that cannot exchange names)
//   TERRAIN_FAULT_TEMP_LOCK=taken    the first lock taken on each of the first 30 temporary files
//                                    (".tmp") finds another process's clean-up holding it: the
//                                    file is removed and the lock fails with EWOULDBLOCK
//   TERRAIN_FAULT_TEMP_LOCK=removed  the lock is taken, but the file is removed just before, as
//                                    a clean-up that took it first would have done
//   TERRAIN_FAULT_LIBWEBP_THREADS=1  threads libwebp starts fail to start (EAGAIN)
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Function>
Function* next(const char* name) {
  return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

bool on(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

bool regularFile(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// Every other call on a regular file is cut by a signal before it does anything.
bool interrupted(int fd) {
  static std::atomic<unsigned> calls{0};
  if (!on("TERRAIN_FAULT_EINTR") || !regularFile(fd)) return false;
  return calls.fetch_add(1) % 2 == 0;
}

bool endsWith(const char* text, const char* tail) {
  const std::size_t length = std::strlen(text);
  const std::size_t tailLength = std::strlen(tail);
  return length >= tailLength && std::strcmp(text + length - tailLength, tail) == 0;
}

const char* baseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

void stopAfterRenameOnto(const char* to) {
  static std::atomic<bool> stopped{false};
  const char* name = std::getenv("TERRAIN_FAULT_STOP_AFTER");
  if (name == nullptr || std::strcmp(baseName(to), name) != 0 || stopped.exchange(true)) return;
  ::raise(SIGSTOP);
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buffer, size_t count) {
  static auto* const real = next<ssize_t(int, void*, size_t)>("read");
  if (interrupted(fd)) {
    errno = EINTR;
    return -1;
  }
  return real(fd, buffer, count);
}

ssize_t write(int fd, const void* buffer, size_t count) {
  static auto* const real = next<ssize_t(int, const void*, size_t)>("write");
  if (interrupted(fd)) {
    errno = EINTR;
    return -1;
  }
  return real(fd, buffer, count);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
  static auto* const real = next<int(int, const char*, int, const char*)>("renameat");
  const int result = real(fromFolder, from, toFolder, to);
  if (result == 0) stopAfterRenameOnto(to);
  return result;
}

int rename(const char* from, const char* to) noexcept {
  static auto* const real = next<int(const char*, const char*)>("rename");
  const int result = real(from, to);
  if (result == 0) stopAfterRenameOnto(to);
  return result;
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
              unsigned flags) noexcept {
  static auto* const real = next<int(int, const char*, int, const char*, unsigned)>("renameat2");
  if ((flags & RENAME_EXCHANGE) != 0 && on("TERRAIN_FAULT_NO_EXCHANGE")) {
    errno = EINVAL;
    return -1;
  }
  const int result = real(fromFolder, from, toFolder, to, flags);
  if (result == 0) stopAfterRenameOnto(to);
  return result;
}

int flock(int fd, int operation) noexcept {
  static auto* const real = next<int(int, int)>("flock");
  static std::atomic<int> faults{0};
  const char* mode = std::getenv("TERRAIN_FAULT_TEMP_LOCK");
  if (mode == nullptr || (operation & LOCK_EX) == 0) return real(fd, operation);
  char link[64];
  char path[PATH_MAX + 1];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = ::readlink(link, path, PATH_MAX);
  if (length <= 0) return real(fd, operation);
  path[length] = '\0';
  if (!endsWith(path, ".tmp") || faults.fetch_add(1) >= 30) return real(fd, operation);
  ::unlink(path);
  if (std::strcmp(mode, "taken") == 0) {
    errno = EWOULDBLOCK;
    return -1;
  }
  return real(fd, operation);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) noexcept {
  static auto* const real =
      next<int(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
  if (on("TERRAIN_FAULT_LIBWEBP_THREADS")) {
    Dl_info caller{};
    if (::dladdr(__builtin_return_address(0), &caller) != 0 && caller.dli_fname != nullptr &&
        std::strstr(caller.dli_fname, "libwebp") != nullptr) {
      return EAGAIN;
    }
  }
  return real(thread, attributes, start, argument);
}

}  // extern "C"
