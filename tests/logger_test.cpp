#include "core/logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/log_capture.h"
#include "support/log_timestamp.h"

using namespace terrain;
using namespace terrain::test_support;

namespace {

// Switches the process's time zone for one test.
struct ScopedTimeZone {
  std::string previous;
  // Tells an unset TZ from one set to an empty string, so that the destructor restores the right
  // one of the two.
  bool had = false;
  // The old value is copied before setenv, which may invalidate the pointer from getenv. tzset
  // makes the C library reread TZ; localtime_r need not do so itself.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* tz = std::getenv("TZ")) {
      previous = tz;
      had = true;
    }
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (had) {
      ::setenv("TZ", previous.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
};

}  // namespace

TEST(Logger, FormatLogLineUsesLocalTimeAndZeroPadding) {
  // 2026-03-04 05:06:07 UTC.
  const std::time_t when = 1772600767;
  {
    ScopedTimeZone utc("UTC0");
    EXPECT_EQ(formatLogLine(when, "Creating thumbnail"),
              "2026/03/04 05:06:07 Creating thumbnail\n");
  }
  {
    ScopedTimeZone auckland("NZST-12NZDT,M9.5.0,M4.1.0/3");  // UTC+13 in March
    EXPECT_EQ(formatLogLine(when, "x"), "2026/03/04 18:06:07 x\n");
  }
  {
    // A POSIX offset counts hours west of Greenwich, so +10 takes ten hours off: 05:06:07 becomes
    // 19:06:07.
    ScopedTimeZone west("XYZ+10");  // UTC-10: the previous day
    EXPECT_EQ(formatLogLine(when, ""), "2026/03/03 19:06:07 \n");
  }
}

TEST(Logger, LogCaptureCollectsMessagesWithoutTimestamps) {
  const LogCapture log;
  logf("Processing Map: {}, dimensions: {}x{}", "Hawaii", 300, 200);
  logMessage("Creating thumbnail");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Processing Map: Hawaii, dimensions: 300x200",
                                                   "Creating thumbnail"}));
}

// A capture that ends, by its scope or by an exception, gives the log back to the one before it.
TEST(Logger, LogCaptureNestedCaptureGivesTheLogBackWhenItEnds) {
  const LogCapture outer;
  logMessage("before");
  {
    const LogCapture inner;
    logMessage("inner");
    EXPECT_EQ(inner.lines(), std::vector<std::string>{"inner"});
  }
  try {
    const LogCapture thrown;
    logMessage("thrown");
    throw std::runtime_error("test failure");
  } catch (const std::runtime_error&) {
  }
  logMessage("after");
  EXPECT_EQ(outer.lines(), (std::vector<std::string>{"before", "after"}));
}

TEST(Logger, LogTimestampStrippedOnlyWhenItHasTheLoggersShape) {
  const std::string line = formatLogLine(1772600767, "Creating thumbnail");
  EXPECT_TRUE(hasTimestamp(line));
  EXPECT_EQ(withoutTimestamp(line), "Creating thumbnail\n");
  // The second text lacks the space after the time, and the last has a one-digit hour; each must
  // come back unchanged.
  for (const std::string_view other : {"Creating thumbnail", "2026/03/04 05:06:07", "",
                                       "2026-03-04 05:06:07 x", "2026/03/04 5:06:07 x"}) {
    EXPECT_FALSE(hasTimestamp(other)) << other;
    EXPECT_EQ(withoutTimestamp(other), other);
  }
}

namespace {

// SIGUSR1 needs a real handler: its default action ends the process, and an ignored signal would
// not interrupt a write.
void ignoreSignal(int) {}

// Reads from `fd` until end of file.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

// A full pipe blocks the next line's write; a signal then interrupts it before it writes a byte.
// The line must still come out whole.
TEST(Logger, LogMessageLineInterruptedBySignalIsWrittenWhole) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The kernel may round the size up, so the test uses the size it returns.
  const int pipeSize = ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(pipeSize, 0);
  struct sigaction action {};
  action.sa_handler = ignoreSignal;  // no SA_RESTART: a blocked write fails with EINTR
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
  const int savedStderr = ::dup(STDERR_FILENO);
  ASSERT_GE(savedStderr, 0);
  ASSERT_EQ(::dup2(fds[1], STDERR_FILENO), STDERR_FILENO);

  const std::string first(static_cast<std::size_t>(pipeSize),
                          'a');  // fills the pipe with its stamp
  const std::string second = "second line";
  std::atomic<bool> done = false;
  // No ASSERT may come between here and the joins: returning with a joinable thread would
  // terminate the process.
  std::thread writer([&] {
    logMessage(first);
    logMessage(second);
    done = true;
  });
  // Nothing reads the pipe yet, so the writer stays blocked while signals arrive for about 100 ms.
  for (int i = 0; i < 50 && !done; ++i) {
    ::pthread_kill(writer.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::string text;
  std::thread reader([&] { text = drain(fds[0]); });
  // Join the writer before restoring stderr, so that both lines reach the pipe. Both write ends
  // must then close before the reader is joined, or drain never sees end of file.
  writer.join();
  ::dup2(savedStderr, STDERR_FILENO);
  ::close(savedStderr);
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  ::sigaction(SIGUSR1, &previous, nullptr);

  // Two stamps, two texts and two newlines: a lost or repeated piece changes the total.
  ASSERT_EQ(text.size(), 2 * timestampLength + first.size() + second.size() + 2);
  EXPECT_EQ(text.substr(timestampLength, first.size() + 1), first + "\n");
  EXPECT_EQ(text.substr(text.size() - second.size() - 1), second + "\n");
}

// A message is one line of text whatever a path in it holds: control characters and bytes that
// are not UTF-8 come out escaped, valid UTF-8 as it is.
TEST(Logger, EscapeForLogKeepsEveryMessageOnOneLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain /a/b.png: no such file", "plain /a/b.png: no such file"},
      {"odd\nname\xff\xfe/x", "odd\\nname\\xff\\xfe/x"},
      {"tab\tcr\r bell\x07 del\x7f", "tab\\tcr\\r bell\\x07 del\\x7f"},
      {"Zürich 東京 \xf0\x9f\x97\xba", "Zürich 東京 \xf0\x9f\x97\xba"},
      {"cut \xc3", "cut \\xc3"},                     // a sequence cut short
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},  // '/' in two bytes
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {std::string("nul \0 end", 9), "nul \\x00 end"},
  };
  for (const auto& [message, line] : cases) EXPECT_EQ(escapeForLog(message), line) << line;
}
