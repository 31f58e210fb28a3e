#include "core/row_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace terrain;

namespace {

struct NamedPlan {
  const char* name;
  RowPipelinePlan plan;
};

// In turn on the caller, on a pool without workers (the caller runs both stages), and on pools
// with workers, through rings from the smallest up.
std::vector<NamedPlan> plans() {
  static BandPool none(0);
  static BandPool one(1);
  static BandPool three(3);
  return {{"in turn, 2 slots", {nullptr, 2}}, {"in turn, 5 slots", {nullptr, 5}},
          {"no workers, 2 slots", {&none, 2}}, {"no workers, 8 slots", {&none, 8}},
          {"one worker, 2 slots", {&one, 2}},  {"one worker, 8 slots", {&one, 8}},
          {"three workers, 3 slots", {&three, 3}}};
}

// What the stages saw. Slot contents are plain data: a hand-over without a happens-before shows
// under TSan, and a row overwritten too early shows as a wrong row read back.
struct Record {
  explicit Record(std::uint32_t slotCount) : slots(slotCount), held(slotCount, UINT32_MAX) {}
  std::uint32_t slots;
  std::vector<std::uint32_t> held;      // the row each slot holds
  std::vector<std::uint32_t> produced;  // rows, in call order (the producer's side only)
  std::vector<std::uint32_t> consumed;  // rows, in call order (under the consuming turn)
  std::atomic<std::uint32_t> consumeEnded = 0;
  std::atomic<std::uint32_t> producedCount = 0;

  expected<void, Error> produce(std::uint32_t y, std::uint32_t slot) {
    EXPECT_EQ(slot, y % slots);
    EXPECT_EQ(y, produced.size());
    // The slot's previous row and the row that reads it as the row above are done with.
    EXPECT_GE(std::uint64_t{consumeEnded.load()} + slots, std::uint64_t{y} + 2) << "row " << y;
    produced.push_back(y);
    held[slot] = y;
    ++producedCount;
    return {};
  }
  expected<void, Error> consume(std::uint32_t y, std::uint32_t slot) {
    EXPECT_EQ(slot, y % slots);
    EXPECT_EQ(y, consumed.size());
    EXPECT_EQ(held[slot], y);
    if (y > 0) {
      EXPECT_EQ(held[(slot + slots - 1) % slots], y - 1) << "the row above, at " << y;
    }
    consumed.push_back(y);
    ++consumeEnded;
    return {};
  }
};

std::vector<std::uint32_t> upTo(std::uint32_t n) {
  std::vector<std::uint32_t> rows;
  for (std::uint32_t y = 0; y < n; ++y) rows.push_back(y);
  return rows;
}

// Every row is produced and then consumed once, in order, each stage one call at a time, and a
// slot keeps its row until the row below it has been consumed.
TEST(RowPipeline, EveryRowInOrderAndTheRowAboveKept) {
  for (const NamedPlan& p : plans()) {
    for (const std::uint32_t rows : {0U, 1U, 2U, 7U, 100U, 2000U}) {
      SCOPED_TRACE(std::string(p.name) + ", " + std::to_string(rows) + " rows");
      Record record(std::max<std::uint32_t>(p.plan.slots, 2));
      const auto result = runRowPipeline(
          p.plan, rows, [&](std::uint32_t y, std::uint32_t s) { return record.produce(y, s); },
          [&](std::uint32_t y, std::uint32_t s) { return record.consume(y, s); });
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(record.produced, upTo(rows));
      EXPECT_EQ(record.consumed, upTo(rows));
    }
  }
}

// The consumer holds its first row until the producer has filled every slot it may: the
// producer must then stop and wait (or take the consuming turn), never overwrite a slot.
TEST(RowPipeline, AFullRingHoldsTheProducer) {
  for (const NamedPlan& p : plans()) {
    if (p.plan.pool == nullptr) continue;  // in turn, the ring never fills
    SCOPED_TRACE(p.name);
    constexpr std::uint32_t rows = 50;
    Record record(p.plan.slots);
    const std::uint32_t fill = p.plan.slots - 1;  // rows 0 .. slots - 2 before row 0 is consumed
    const auto result = runRowPipeline(
        p.plan, rows, [&](std::uint32_t y, std::uint32_t s) { return record.produce(y, s); },
        [&](std::uint32_t y, std::uint32_t s) {
          if (y == 0) {
            while (record.producedCount.load() < fill) std::this_thread::yield();
            EXPECT_EQ(record.producedCount.load(), fill);
          }
          return record.consume(y, s);
        });
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(record.consumed, upTo(rows));
  }
}

// With every worker of the pool busy, or none at all, the caller runs both stages and does not
// wait for a thread that is not coming.
TEST(RowPipeline, ABusyPoolRunsBothStagesOnTheCaller) {
  BandPool none(0);
  BandPool one(1);
  if (one.threads() < 2) GTEST_SKIP() << "no thread could be started";
  // Occupies `one`'s worker (and the thread that asked) until released.
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  bool release = false;
  std::thread occupier([&] {
    one.run(2, 2, [&](std::int64_t, std::int64_t) {
      std::unique_lock lock(mutex);
      ++started;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
    });
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return started == 2; });
  }
  for (BandPool* pool : {&none, &one}) {
    SCOPED_TRACE(pool == &none ? "no workers" : "its one worker busy");
    constexpr std::uint32_t rows = 300;
    Record record(4);
    const std::thread::id caller = std::this_thread::get_id();
    const auto result = runRowPipeline(
        RowPipelinePlan{pool, 4}, rows,
        [&](std::uint32_t y, std::uint32_t s) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          return record.produce(y, s);
        },
        [&](std::uint32_t y, std::uint32_t s) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          return record.consume(y, s);
        });
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(record.consumed, upTo(rows));
  }
  {
    const std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  occupier.join();
}

constexpr std::uint32_t never = UINT32_MAX;

// A failure on either side stops both; the result is the first failure in row order, even where
// the later row failed first (on a pool without workers the producer runs ahead of the consumer).
TEST(RowPipeline, TheFirstFailureInRowOrderIsTheResult) {
  struct Case {
    std::uint32_t produceFails;
    std::uint32_t consumeFails;
    const char* message;
  };
  const Case cases[] = {
      {0, never, "produce 0"},  {5, never, "produce 5"},  {never, 0, "consume 0"},
      {never, 5, "consume 5"},  {never, 19, "consume 19"}, {5, 3, "consume 3"},
      {3, 5, "produce 3"},      {4, 4, "produce 4"},
  };
  constexpr std::uint32_t rows = 20;
  for (const NamedPlan& p : plans()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(p.name) + ", " + c.message);
      Record record(std::max<std::uint32_t>(p.plan.slots, 2));
      const auto result = runRowPipeline(
          p.plan, rows,
          [&](std::uint32_t y, std::uint32_t s) -> expected<void, Error> {
            if (y == c.produceFails) return unexpected(makeError("produce {}", y));
            return record.produce(y, s);
          },
          [&](std::uint32_t y, std::uint32_t s) -> expected<void, Error> {
            if (y == c.consumeFails) return unexpected(makeError("consume {}", y));
            return record.consume(y, s);
          });
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, c.message);
      const std::uint32_t last = std::min(c.produceFails, c.consumeFails);
      // Nothing is consumed past the first failure, nor produced past the producer's own.
      EXPECT_EQ(record.consumed, upTo(last));
      EXPECT_LE(record.produced.size(), c.produceFails);
    }
  }
}

// An exception from either stage (out of memory in a row) ends both and reaches the caller; the
// pool is usable afterwards.
TEST(RowPipeline, AnExceptionOnEitherSideReachesTheCaller) {
  for (const NamedPlan& p : plans()) {
    for (const bool inProducer : {true, false}) {
      SCOPED_TRACE(std::string(p.name) + (inProducer ? ", producer" : ", consumer"));
      const auto run = [&](std::uint32_t throwAt) {
        return runRowPipeline(
            p.plan, 40,
            [&](std::uint32_t y, std::uint32_t) -> expected<void, Error> {
              if (inProducer && y == throwAt) throw std::runtime_error("row");
              return {};
            },
            [&](std::uint32_t y, std::uint32_t) -> expected<void, Error> {
              if (!inProducer && y == throwAt) throw std::runtime_error("row");
              return {};
            });
      };
      EXPECT_THROW((void)run(6), std::runtime_error);
      EXPECT_TRUE(run(never));
    }
  }
}

// Two threads only when the split gives two bands or more; the ring about 256 KiB of rows, 8 to
// 256 slots.
TEST(RowPipeline, PlanFollowsTheSplit) {
  BandPool pool(1);
  EXPECT_EQ(planRowPipeline(Split{.pool = &pool, .bands = 1}, 100000, 4096).pool, nullptr);
  EXPECT_EQ(planRowPipeline(Split{.pool = &pool}, 10, 100).pool, nullptr);  // too small
  struct Case {
    std::uint64_t rowBytes;
    std::uint32_t slots;
  };
  for (const Case c : {Case{1, 256}, Case{4096, 64}, Case{1 << 20, 8}, Case{100000, 8}}) {
    const RowPipelinePlan plan = planRowPipeline(Split{.pool = &pool, .bands = 2}, 1000, c.rowBytes);
    EXPECT_EQ(plan.pool, &pool) << c.rowBytes;
    EXPECT_EQ(plan.slots, c.slots) << c.rowBytes;
  }
}

}  // namespace
