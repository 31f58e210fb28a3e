#include "core/logger.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace terrain {

namespace {

std::mutex logMutex;
std::vector<std::string>* capture = nullptr;

// Lines stay whole because every writer holds logMutex; a write cut short by a signal or a full
// pipe is resumed, not dropped.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to report a logging failure
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// The clock is read under the lock, so lines appear in the order of their timestamps.
void writeLine(std::string_view message) {
  writeAll(STDERR_FILENO, formatLogLine(std::time(nullptr), message));
}

}  // namespace

std::string formatLogLine(std::time_t when, std::string_view message) {
  std::tm local{};
  localtime_r(&when, &local);
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} {}\n", local.tm_year + 1900,
                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                     message);
}

void logMessage(std::string_view message) {
  std::lock_guard lock(logMutex);
  if (capture != nullptr) {
    capture->emplace_back(message);
    return;
  }
  writeLine(message);
}

void logFatal(std::string_view message) {
  {
    std::lock_guard lock(logMutex);
    writeLine(message);
  }
  std::exit(1);
}

void logAbort(std::string_view message) {
  {
    std::lock_guard lock(logMutex);
    writeLine(message);
  }
  std::abort();
}

std::vector<std::string>* setLogCapture(std::vector<std::string>* sink) {
  std::lock_guard lock(logMutex);
  return std::exchange(capture, sink);
}

}  // namespace terrain
