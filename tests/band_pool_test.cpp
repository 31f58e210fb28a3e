#include "core/band_pool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "pipeline/memory_budget.h"

using namespace terrain;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// Every band runs once, no band is empty, the bands cover [0, count) once and differ in size by
// at most one; on pools of every size, including more threads than the machine has cores.
TEST(BandPool, EveryItemInExactlyOneBand) {
  for (const unsigned workers : {0U, 1U, 3U}) {
    BandPool pool(workers);
    for (const std::int64_t count : {1, 2, 7, 64, 1000}) {
      for (const std::int64_t bands :
           {std::int64_t{1}, std::int64_t{2}, std::int64_t{3}, count, count + 2}) {
        SCOPED_TRACE(std::to_string(workers) + " workers, " + std::to_string(count) + " items, " +
                     std::to_string(bands) + " bands");
        std::vector<std::atomic<int>> seen(static_cast<std::size_t>(count));
        std::atomic<int> calls = 0;
        pool.run(count, bands, [&](std::int64_t begin, std::int64_t end) {
          ++calls;
          EXPECT_LT(begin, end);
          const std::int64_t made = std::min(bands, count);
          EXPECT_LE(end - begin, (count + made - 1) / made);
          EXPECT_GE(end - begin, count / made);
          for (std::int64_t i = begin; i < end; ++i) ++seen[static_cast<std::size_t>(i)];
        });
        EXPECT_EQ(calls, std::min(bands, count));
        for (const auto& s : seen) ASSERT_EQ(s, 1);
      }
    }
  }
}

// Several maps' threads use one pool at once, as the batch does; each gets all its own bands
// and none of another's.
TEST(BandPool, ConcurrentCallersEachGetTheirOwnBands) {
  BandPool pool(2);
  std::vector<std::vector<int>> results(6, std::vector<int>(500, 0));
  std::vector<std::jthread> callers;
  for (std::size_t c = 0; c < results.size(); ++c) {
    callers.emplace_back([&, c] {
      for (int round = 0; round < 20; ++round) {
        pool.run(500, 9, [&](std::int64_t begin, std::int64_t end) {
          for (std::int64_t i = begin; i < end; ++i) results[c][static_cast<std::size_t>(i)] += 1;
        });
      }
    });
  }
  callers.clear();
  for (const auto& r : results)
    for (const int v : r) ASSERT_EQ(v, 20);
}

// A band that throws (std::bad_alloc in a pass) fails the call on the caller's thread, after
// every other band has ended; the pool goes on working.
TEST(BandPool, AnExceptionReachesTheCallerAfterAllBands) {
  BandPool pool(2);
  std::atomic<int> ended = 0;
  EXPECT_THROW(pool.run(8, 8,
                        [&](std::int64_t begin, std::int64_t) {
                          if (begin == 3) throw std::runtime_error("band 3");
                          ++ended;
                        }),
               std::runtime_error);
  EXPECT_EQ(ended, 7);
  std::atomic<int> again = 0;
  pool.run(4, 4, [&](std::int64_t, std::int64_t) { ++again; });
  EXPECT_EQ(again, 4);
}

// Small work stays whole; large work gets a few bands a thread, more on large maps, none under
// minBandBytes; a forced count is kept within the items.
TEST(BandPool, SplitBandsBySize) {
  BandPool none(0);
  BandPool one(1);
  EXPECT_EQ(splitBands({&one, 0}, 1000, 1000), 1);  // 1 MB: not worth a hand-over
  EXPECT_EQ(splitBands({&none, 0}, 100000, 100000), 1);
  EXPECT_EQ(splitBands({&one, 0}, 4, minBandBytes), 4);
  EXPECT_EQ(splitBands({&one, 0}, 100000, 100), 8);      // 10 MB: four bands a thread
  EXPECT_EQ(splitBands({&one, 0}, 100000, 100000), 64);  // 10 GB: bands of 16 MiB, at most 64
  EXPECT_EQ(splitBands({&one, 0}, 100000, 5000), 29);    // 500 MB: bands of 16 MiB
  EXPECT_EQ(splitBands({&one, 0}, 3 * minBandBytes, 1), 3);
  EXPECT_EQ(splitBands({&one, 5}, 3, 1), 3);
  EXPECT_EQ(splitBands({&none, 5}, 30, 1), 5);
  EXPECT_EQ(splitBands({&one, 0}, 0, 1), 0);
  // On more than 16 threads four bands a thread would be over the most: 100 MB still gets 64.
  BandPool many(20);
  EXPECT_EQ(splitBands({&many, 0}, 100000, 1000), 64);
}

// Under an address-space limit that leaves room for a few thread stacks only, the pool starts the
// workers it can and runs every band; the process goes on (it used to end on the uncaught
// std::system_error of the first worker that could not start).
TEST(BandPoolDeathTest, StartsTheWorkersItCanUnderALimit) {
  if (sanitized) GTEST_SKIP() << "a sanitizer build reserves terabytes of address space";
  EXPECT_EXIT(
      {
        const std::uint64_t used = readMemorySources().addressSpaceUsed;
        rlimit limit{};
        // Room for a few 8 MiB stacks besides what is mapped now.
        limit.rlim_cur = limit.rlim_max = used + (std::uint64_t{64} << 20);
        if (used == MemorySources::unknown || ::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
        BandPool pool(256);
        std::atomic<int> calls = 0;
        pool.run(1000, 100, [&](std::int64_t, std::int64_t) { ++calls; });
        std::_Exit(pool.threads() > 1 && pool.threads() < 257 && calls == 100 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
