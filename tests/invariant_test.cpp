#include "core/invariant.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

using namespace terrain;

namespace {

TEST(InvariantDeathTest, BrokenInvariantNamesItselfAndAborts) {
  // The line must reach standard error even while a test captures the log.
  const test_support::LogCapture log;
  EXPECT_DEATH(requireInvariant(1 + 1 == 3, "arithmetic holds"),
               "internal error: arithmetic holds \\(.*invariant_test\\.cpp:[0-9]+\\)");
}

}  // namespace
