#include "pipeline/memory_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace terrain;

namespace {

constexpr std::uint64_t unknown = MemorySources::unknown;
constexpr std::uint64_t MiB = 1 << 20;

TEST(MemoryBudget, ReadsKibFieldsOfProcText) {
  const std::string status =
      "Name:\tterrain-gen\nGroups:\t\nVmPeak:\t  20000 kB\nVmSize:\t   3896 kB\nVmData:\t 428 kB\n";
  EXPECT_EQ(kibField(status, "VmSize"), 3896U * 1024);
  EXPECT_EQ(kibField(status, "VmData"), 428U * 1024);
  EXPECT_EQ(kibField(status, "VmRSS"), unknown);
  EXPECT_EQ(kibField("MemTotal:       24290624 kB\nMemAvailable:   1000 kB\n", "MemAvailable"),
            1000U * 1024);
  EXPECT_EQ(kibField("MemAvailableX: 5 kB\nMemAvailable: x kB\n", "MemAvailable"), unknown);
}

// The least of what the system has available and what each limit leaves after current use.
TEST(MemoryBudget, LeftIsTheLeastOfEveryLimitLessItsUse) {
  struct Case {
    const char* name;
    MemorySources sources;
    std::uint64_t left;
  };
  const std::vector<Case> cases = {
      {"nothing known", {}, unknown},
      {"available only", {.systemAvailable = 900 * MiB}, 900 * MiB},
      {"a cgroup limit less its use",
       {.systemAvailable = 900 * MiB, .cgroupMax = 500 * MiB, .cgroupCurrent = 300 * MiB},
       200 * MiB},
      {"a cgroup already full", {.cgroupMax = 500 * MiB, .cgroupCurrent = 600 * MiB}, 0},
      {"a cgroup limit without its use",
       {.systemAvailable = 900 * MiB, .cgroupMax = 500 * MiB},
       500 * MiB},
      {"address space",
       {.systemAvailable = 900 * MiB, .addressSpaceLimit = 400 * MiB, .addressSpaceUsed = 50 * MiB},
       350 * MiB},
      {"data",
       {.systemAvailable = 900 * MiB,
        .addressSpaceLimit = 800 * MiB,
        .addressSpaceUsed = 50 * MiB,
        .dataLimit = 300 * MiB,
        .dataUsed = 100 * MiB},
       200 * MiB},
  };
  for (const Case& c : cases) EXPECT_EQ(memoryLeft(c.sources), c.left) << c.name;
}

TEST(MemoryBudget, TheMachineReportsWhatItHas) {
  const MemorySources s = readMemorySources();
  EXPECT_NE(s.systemAvailable, unknown);
  EXPECT_GT(s.systemAvailable, 0U);
}

}  // namespace
