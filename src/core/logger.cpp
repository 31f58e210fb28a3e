#include "core/logger.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace terrain {

namespace {

std::mutex logMutex;
std::vector<std::string>* capture = nullptr;

// Lines stay whole because every writer holds logMutex; a write cut short by a signal or a full
// pipe is resumed, not dropped, and so is one that a non-blocking stream (a parent's, passed on)
// refuses for now: it waits until the stream can take more.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {  // EWOULDBLOCK is the same on Linux
      pollfd ready{.fd = fd, .events = POLLOUT, .revents = 0};
      while (::poll(&ready, 1, -1) < 0) {
        if (errno != EINTR) return;
      }
      continue;
    }
    if (n <= 0) return;  // nowhere left to report a logging failure
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// The length of the valid UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8Length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    point = point << 6 | (byte(i) & 0x3F);
  }
  // Overlong forms, surrogates and points past U+10FFFF are not valid.
  const std::uint32_t least = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

// The clock is read under the lock, so lines appear in the order of their timestamps.
void writeLine(std::string_view message) {
  writeAll(STDERR_FILENO, formatLogLine(std::time(nullptr), escapeForLog(message)));
}

}  // namespace

std::string escapeForLog(std::string_view text) {
  const auto plain = [](unsigned char c) { return c >= 0x20 && c < 0x7F; };
  std::size_t i = 0;
  while (i < text.size() && plain(static_cast<unsigned char>(text[i]))) ++i;
  if (i == text.size()) return std::string(text);  // the common case: nothing to escape
  std::string escaped(text.substr(0, i));
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (plain(c)) {
      escaped += static_cast<char>(c);
      ++i;
    } else if (const std::size_t length = c >= 0x80 ? utf8Length(text.substr(i)) : 0; length) {
      escaped += text.substr(i, length);
      i += length;
    } else {
      switch (c) {
        case '\n':
          escaped += "\\n";
          break;
        case '\r':
          escaped += "\\r";
          break;
        case '\t':
          escaped += "\\t";
          break;
        default:
          escaped += fmt::format("\\x{:02x}", c);
      }
      ++i;
    }
  }
  return escaped;
}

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
