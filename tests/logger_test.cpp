#include "core/logger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Switches the process's time zone for one test.
struct ScopedTimeZone {
  std::string previous;
  bool had = false;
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

TEST(FormatLogLine, UsesLocalTimeAndZeroPadding) {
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
    ScopedTimeZone west("XYZ+10");  // UTC-10: the previous day
    EXPECT_EQ(formatLogLine(when, ""), "2026/03/03 19:06:07 \n");
  }
}

TEST(LogCapture, CollectsMessagesWithoutTimestamps) {
  std::vector<std::string> lines;
  setLogCapture(&lines);
  logf("Processing Map: {}, dimensions: {}x{}", "Hawaii", 300, 200);
  logMessage("Creating thumbnail");
  setLogCapture(nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{"Processing Map: Hawaii, dimensions: 300x200",
                                             "Creating thumbnail"}));
}
