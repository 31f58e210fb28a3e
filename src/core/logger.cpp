#include "core/logger.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex logMutex;
std::vector<std::string>* capture = nullptr;

// One write(2) per line, so lines of different threads never mix even if another writer shares
// the descriptor.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;  // nowhere left to report a logging failure
    text.remove_prefix(static_cast<size_t>(n));
  }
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
  std::string line = formatLogLine(std::time(nullptr), message);
  std::lock_guard lock(logMutex);
  if (capture != nullptr) {
    capture->emplace_back(message);
    return;
  }
  writeAll(STDERR_FILENO, line);
}

void logFatal(std::string_view message) {
  {
    std::string line = formatLogLine(std::time(nullptr), message);
    std::lock_guard lock(logMutex);
    writeAll(STDERR_FILENO, line);
  }
  std::exit(1);
}

void setLogCapture(std::vector<std::string>* sink) {
  std::lock_guard lock(logMutex);
  capture = sink;
}
