/*
 * Tests how the memory left for maps is worked out and then shared between them. Figures are read
 * from proc text and cgroup folders, gathered as MemorySources and reduced to the smallest
 * remainder; maps then take their share through a MemoryHold, which gives it back when destroyed.
 * The parsing and arithmetic tests use made-up input, while others ask the real machine or change
 * the process-wide limit, so a test that sets a limit must put it back to 0. Amounts are in bytes
 * unless a name or comment says otherwise.
 */
#include "pipeline/memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/byte_buffer.h"
#include "support/malloc_held.h"
#include "support/scratch_files.h"

using namespace terrain;

namespace fs = std::filesystem;

namespace {

// Stands for a figure that could not be read and for a cgroup limit of "max". It must stay
// distinct from 0, which means that nothing is left.
constexpr std::uint64_t unknown = MemorySources::unknown;
constexpr std::uint64_t MiB = 1 << 20;

TEST(MemoryBudget, ReadsKibFieldsOfProcText) {
  // The empty Groups field and the mix of tabs and spaces check that the reader copes with fields
  // of other shapes around the one it wants.
  const std::string status =
      "Name:\tterrain-gen\nGroups:\t\nVmPeak:\t  20000 kB\nVmSize:\t   3896 kB\nVmData:\t 428 kB\n";
  // The text counts in units of 1024 bytes, so 3896 kB must come back as 3,989,504.
  EXPECT_EQ(kibField(status, "VmSize"), 3896U * 1024);
  EXPECT_EQ(kibField(status, "VmData"), 428U * 1024);
  EXPECT_EQ(kibField(status, "VmRSS"), unknown);
  EXPECT_EQ(kibField("MemTotal:       24290624 kB\nMemAvailable:   1000 kB\n", "MemAvailable"),
            1000U * 1024);
  // A longer name with the same start must not match, which would give 5,120, and a value that is
  // not a number counts as unknown.
  EXPECT_EQ(kibField("MemAvailableX: 5 kB\nMemAvailable: x kB\n", "MemAvailable"), unknown);
}

// The least of what the system has available and what each limit leaves after current use.
TEST(MemoryBudget, LeftIsTheLeastOfEveryLimitLessItsUse) {
  struct Case {
    const char* name;
    // Fields a case does not name stay unknown and must not lower the result.
    MemorySources sources;
    std::uint64_t left;
  };
  // In the data case the address space leaves 800 - 50 = 750 MiB and the data limit 300 - 100 =
  // 200, so 200 wins over the 900 available. A cgroup using 600 of 500 must give 0, since the
  // unsigned difference would wrap to a huge number. A limit whose use is unknown counts in full.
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
    // An ofstream does not create folders, so the parents have to exist first.
    fs::create_directories((root.path() / file).parent_path());
    std::ofstream(root.path() / file) << text;
  };
  // The memory controller shares its line with cpu, so it has to be found within a comma-separated
  // list; its path, /box/job, is then looked up below the memory folder.
  const std::string selfV1 = "5:devices:/\n4:cpu,memory:/box/job\n0::/\n";
  // This is 2^63 - 4096, the number version 1 shows when no limit is set. The last case expects it
  // back as a plain number, not as unknown.
  const std::string v1Unlimited = "9223372036854771712\n";

  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string selfCgroup;
    // Limit and use must come from the same group, the one with the least left. With the limit on
    // the parent that is 300 and 100 MiB, not the child's use of 50; when the child leaves 150 -
    // 50 = 100 and the parent 200, the child's pair is expected.
    std::uint64_t max;
    std::uint64_t current;
  };
  // Inactive file pages are taken off the use: 900 - 800 = 100 MiB in the version 2 case, 3 - 1 =
  // 2 MiB in the version 1 case. That version 1 case also takes its limit, 200 MiB, from
  // memory.stat, because the group's own limit file shows none.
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
      {"version 2, the limit on a parent of the process's group",
       {{"a/memory.max", "314572800\n"},
        {"a/memory.current", "104857600\n"},
        {"a/b/memory.max", "max\n"},
        {"a/b/memory.current", "52428800\n"},
        {"c/memory.max", "1048576\n"}},  // a group the process is not in
       "0::/a/b\n",
       300 * MiB,
       100 * MiB},
      {"version 2, the process's own group tighter than its parent's",
       {{"a/memory.max", "314572800\n"},
        {"a/memory.current", "104857600\n"},
        {"a/b/memory.max", "157286400\n"},
        {"a/b/memory.current", "52428800\n"}},
       "0::/a/b\n",
       150 * MiB,
       50 * MiB},
      {"version 2, clean page cache not counted as used",
       {{"memory.max", "1073741824\n"},
        {"memory.current", "943718400\n"},
        {"memory.stat", "anon 94371840\nfile 849346560\ninactive_file 838860800\n"}},
       "0::/\n",
       1024 * MiB,
       100 * MiB},
      {"version 1, a limit above the process's cgroup",
       {{"memory/box/job/memory.limit_in_bytes", v1Unlimited},
        {"memory/box/job/memory.usage_in_bytes", "3145728\n"},
        {"memory/box/job/memory.stat",
         "cache 2097152\nhierarchical_memory_limit 209715200\ntotal_inactive_file 1048576\n"}},
       selfV1,
       200 * MiB,
       2 * MiB},
      {"version 1 without a limit",
       {{"memory/memory.limit_in_bytes", v1Unlimited}, {"memory/memory.usage_in_bytes", "5\n"}},
       "",
       9223372036854771712U,
       5},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty folder; a memory.stat or limit file left by the case before
    // would change what is read.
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
  // Only this figure is required, as a machine may run the test with no cgroup, address space or
  // data limit at all.
  EXPECT_NE(s.systemAvailable, unknown);
  EXPECT_GT(s.systemAvailable, 0U);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Memory a finished map left free in malloc for reuse stays with the process until a map would
// be refused for want of it: then it is given back before the memory is counted.
TEST(MemoryBudget, GivesBackWhatMallocKeepsOnlyWhenShort) {
  using test_support::residentBytes;
  // A limit left by another test would change what counts as short.
  setMemoryLimit(0);
  // Counted in MiB: the margins below come to 8 MiB for an eighth and 32 MiB for a half.
  constexpr std::size_t held = 64;
  test_support::holdFreedMemory(held, separatelyMappedBytes);
  const std::uint64_t kept = residentBytes();

  EXPECT_GT(availableMemory(), 0U);
  EXPECT_GT(availableMemory(1), 0U);
  // Adding the margin on the left avoids an unsigned subtraction that could wrap. Resident memory
  // may drift down by less than 8 MiB.
  EXPECT_GT(residentBytes() + held / 8 * MiB, kept) << "given back though nothing was short";

  // Called for its side effect: no machine can meet a need this large, so the freed memory has to
  // go back first. More than half of it must be gone afterwards.
  availableMemory(unknown);
  EXPECT_LT(residentBytes() + held / 2 * MiB, kept) << "kept though a map would be refused";
}
#endif

}  // namespace

// One budget for every map: a map that does not fit beside the others waits for them, and is
// refused only when it cannot fit alone.
TEST(MemoryBudget, MapsShareOneBudgetAndWaitForRoom) {
  setMemoryLimit(100 * MiB);
  // Held by pointer so that reset() can give the memory back at a chosen moment.
  auto first = std::make_unique<MemoryHold>();
  // An empty result means the memory was granted; a value means it was refused.
  ASSERT_FALSE(takeMemory(60 * MiB, *first).has_value());
  std::atomic<bool> taken{false};
  std::thread second([&] {
    // The hold ends with the thread's function, so its 60 MiB are free again once join() returns.
    MemoryHold hold;
    EXPECT_FALSE(takeMemory(60 * MiB, hold).has_value());
    taken = true;
  });
  // The second cannot have the room while the first holds it; a budget that hands it over at
  // once is seen here whenever the thread gets there first.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(taken.load());
  auto third = std::make_unique<MemoryHold>();
  // 60 + 40 fills the 100 MiB exactly. The waiting thread must not hold this request up: it would
  // block here for good, since this thread still owns the first hold.
  EXPECT_FALSE(takeMemory(40 * MiB, *third).has_value());  // what is left is still there
  // Both holds must go before the join, which waits for the second thread to get its 60 MiB.
  first.reset();
  third.reset();
  second.join();
  EXPECT_TRUE(taken.load());

  MemoryHold alone;
  const auto refused = takeMemory(101 * MiB, alone);
  ASSERT_TRUE(refused.has_value());
  // The refusal carries the most a map could have had, the whole budget, and comes at once
  // although nothing else is held.
  EXPECT_EQ(*refused, 100 * MiB);
  // A refused hold owns nothing, so destroying it must not return memory that was never taken.
  EXPECT_EQ(alone.bytes, 0U);
  setMemoryLimit(0);
}
