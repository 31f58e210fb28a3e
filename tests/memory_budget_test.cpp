#include "pipeline/memory_budget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_buffer.h"
#include "support/malloc_held.h"
#include "support/scratch_files.h"

using namespace terrain;

namespace fs = std::filesystem;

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

// Cgroup folders as the kernel lays them out, in a folder of the test's own.
TEST(MemoryBudget, ReadsTheMemoryCgroupOfEitherVersion) {
  const test_support::TempDir root("memory_budget_test");
  const auto put = [&](const std::string& file, const std::string& text) {
    fs::create_directories((root.path() / file).parent_path());
    std::ofstream(root.path() / file) << text;
  };
  const std::string selfV1 = "5:devices:/\n4:cpu,memory:/box/job\n0::/\n";
  const std::string v1Unlimited = "9223372036854771712\n";

  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string selfCgroup;
    std::uint64_t max;
    std::uint64_t current;
  };
  const std::vector<Case> cases = {
      {"none", {}, selfV1, unknown, unknown},
      {"version 2",
       {{"memory.max", "524288000\n"}, {"memory.current", "1048576\n"}},
       "0::/\n",
       500 * MiB,
       MiB},
      {"version 2 without a limit",
       {{"memory.max", "max\n"}, {"memory.current", "7\n"}},
       "0::/\n",
       unknown,
       7},
      {"version 1, the process's own cgroup",
       {{"memory/memory.limit_in_bytes", v1Unlimited},
        {"memory/box/job/memory.limit_in_bytes", "104857600\n"},
        {"memory/box/job/memory.usage_in_bytes", "2097152\n"}},
       selfV1,
       100 * MiB,
       2 * MiB},
      {"version 1, a container's own cgroup at the top",
       {{"memory/memory.limit_in_bytes", "104857600\n"},
        {"memory/memory.usage_in_bytes", "3145728\n"}},
       selfV1,
       100 * MiB,
       3 * MiB},
      {"version 1 without a limit",
       {{"memory/memory.limit_in_bytes", v1Unlimited}, {"memory/memory.usage_in_bytes", "5\n"}},
       "",
       9223372036854771712U,
       5},
  };
  for (const Case& c : cases) {
    fs::remove_all(root.path());
    fs::create_directories(root.path());
    for (const auto& [file, text] : c.files) put(file, text);
    const CgroupMemory read = readCgroupMemory(root.path(), c.selfCgroup);
    EXPECT_EQ(read.max, c.max) << c.name;
    EXPECT_EQ(read.current, c.current) << c.name;
  }
}

TEST(MemoryBudget, TheMachineReportsWhatItHas) {
  const MemorySources s = readMemorySources();
  EXPECT_NE(s.systemAvailable, unknown);
  EXPECT_GT(s.systemAvailable, 0U);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Memory a finished map left free in malloc for reuse stays with the process until a map would
// be refused for want of it: then it is given back before the memory is counted.
TEST(MemoryBudget, GivesBackWhatMallocKeepsOnlyWhenShort) {
  using test_support::residentBytes;
  setMemoryLimit(0);
  constexpr std::size_t held = 64;
  test_support::holdFreedMemory(held, separatelyMappedBytes);
  const std::uint64_t kept = residentBytes();

  EXPECT_GT(availableMemory(), 0U);
  EXPECT_GT(availableMemory(1), 0U);
  EXPECT_GT(residentBytes() + held / 8 * MiB, kept) << "given back though nothing was short";

  availableMemory(unknown);
  EXPECT_LT(residentBytes() + held / 2 * MiB, kept) << "kept though a map would be refused";
}
#endif

}  // namespace
