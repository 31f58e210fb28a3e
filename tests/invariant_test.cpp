#include "core/invariant.h"

#include <gtest/gtest.h>

#include "core/logger.h"

using namespace terrain;

namespace {

TEST(InvariantDeathTest, BrokenInvariantNamesItselfAndAborts) {
  // The line must reach standard error even while a test captures the log.
  std::vector<std::string> captured;
  setLogCapture(&captured);
  EXPECT_DEATH(requireInvariant(1 + 1 == 3, "arithmetic holds"),
               "internal error: arithmetic holds \\(.*invariant_test\\.cpp:[0-9]+\\)");
  setLogCapture(nullptr);
}

}  // namespace
