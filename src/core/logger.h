// The process logger: one line per message, "YYYY/MM/DD HH:MM:SS " in local time, then the message,
// written whole to standard error. Shared by every map's thread.
#pragma once

#include <fmt/format.h>

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace terrain {

// `text` as one line of printable text: a control character becomes "\n", "\r", "\t" or "\x<2
// hex digits>", and so does each byte that is not part of valid UTF-8; everything else, valid
// UTF-8 included, is kept as it is. Every line written to standard error goes through it.
std::string escapeForLog(std::string_view text);

// The full line for `message` at time `when`, newline included.
std::string formatLogLine(std::time_t when, std::string_view message);

void logMessage(std::string_view message);

template <typename... Args>
void logf(fmt::format_string<Args...> format, Args&&... args) {
  logMessage(fmt::format(format, std::forward<Args>(args)...));
}

// Writes the line and ends the process with status 1.
[[noreturn]] void logFatal(std::string_view message);

// Writes the line to standard error even while tests capture the log, then aborts (see
// core/invariant.h).
[[noreturn]] void logAbort(std::string_view message);

// Tests collect the messages (without timestamps) instead of writing them; nullptr restores
// standard error. The caller keeps `sink` alive while it is installed. Returns the sink it
// replaces, to be put back afterwards: tests/support/log_capture.h does both.
std::vector<std::string>* setLogCapture(std::vector<std::string>* sink);

}  // namespace terrain
