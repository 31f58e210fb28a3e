#include "core/row_pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <utility>

namespace terrain {

namespace {

constexpr std::uint64_t ringBytes = std::uint64_t{256} << 10;
constexpr std::uint32_t minSlots = 8;
constexpr std::uint32_t maxSlots = 256;

using detail::RowStage;

struct Failure {
  expected<void, Error> result;
  std::uint32_t row = 0;
};

struct Ring {
  Ring(const RowPipelinePlan& plan, std::uint32_t rowCount, RowStage producer, RowStage consumer)
      : slots(std::max<std::uint32_t>(plan.slots, 2)),
        rows(rowCount),
        produce(producer),
        consume(consumer),
        wakeEvery(std::max<std::uint32_t>(slots / 4, 1)) {}
  const std::uint32_t slots;
  const std::uint32_t rows;
  const RowStage produce;
  const RowStage consume;
  const std::uint32_t wakeEvery;
  // Rows produced, twice, plus 1 once the producer has ended.
  std::atomic<std::uint64_t> produced = 0;
  // Rows consumed, or `abandoned` once the consumer has failed.
  std::atomic<std::uint64_t> consumed = 0;
  std::mutex consumeTurn;
  // Sleeping and waking, without the spinning of atomic waits, which on a loaded machine hand the
  // core to other processes again and again.
  std::mutex sleep;
  std::condition_variable progress;
  Failure produceFailure;  // the producer's thread only, until it has ended
  Failure consumeFailure;  // under consumeTurn
  static constexpr std::uint64_t abandoned = std::numeric_limits<std::uint64_t>::max();
};

// Under the mutex, so that a side between its check and its sleep does not miss it.
void wake(Ring& ring) {
  { const std::lock_guard lock(ring.sleep); }
  ring.progress.notify_all();
}

void sleepUntilChanged(Ring& ring, const std::atomic<std::uint64_t>& counter, std::uint64_t seen) {
  std::unique_lock lock(ring.sleep);
  ring.progress.wait(lock, [&] { return counter.load(std::memory_order_acquire) != seen; });
}

// Calls `stage` for row y; on a failure records it and its row and calls stop(), and on an
// exception calls stop() and rethrows, so that the other side never waits for this one.
template <typename Stop>
bool callStage(const RowStage& stage, std::uint32_t y, std::uint32_t slots, Failure& failure,
               Stop stop) {
  try {
    auto done = stage.call(stage.fn, y, y % slots);
    if (done) return true;
    failure.result = std::move(done);
    failure.row = y;
  } catch (...) {
    stop();
    throw;
  }
  stop();
  return false;
}

// Consumes the next row (produced already) and counts it, or marks the ring abandoned. Only by
// the holder of the consuming turn.
bool consumeNext(Ring& ring) {
  const auto y = static_cast<std::uint32_t>(ring.consumed.load(std::memory_order_relaxed));
  if (!callStage(ring.consume, y, ring.slots, ring.consumeFailure, [&] {
        ring.consumed.store(Ring::abandoned, std::memory_order_release);
        wake(ring);
      })) {
    return false;
  }
  ring.consumed.store(std::uint64_t{y} + 1, std::memory_order_release);
  return true;
}

bool produceNext(Ring& ring, std::uint32_t y) {
  if (!callStage(ring.produce, y, ring.slots, ring.produceFailure, [&] {
        ring.produced.store(2 * std::uint64_t{y} + 1, std::memory_order_release);
        wake(ring);
      })) {
    return false;
  }
  ring.produced.store(2 * (std::uint64_t{y} + 1), std::memory_order_release);
  return true;
}

// The consuming side holds the turn a row at a time, so that when its thread is kept off its core
// between rows the producer can go on with the rows itself.
void consumeRows(Ring& ring) {
  for (;;) {
    std::unique_lock turn(ring.consumeTurn);
    const std::uint64_t y = ring.consumed.load(std::memory_order_relaxed);
    if (y == ring.rows || y == Ring::abandoned) break;
    const std::uint64_t produced = ring.produced.load(std::memory_order_acquire);
    if (y >= produced / 2) {
      if (produced % 2 == 1) break;  // the producer ended before this row
      turn.unlock();
      wake(ring);
      sleepUntilChanged(ring, ring.produced, produced);
      continue;
    }
    if (!consumeNext(ring)) break;
    turn.unlock();
    if ((y + 1) % ring.wakeEvery == 0) wake(ring);
  }
  wake(ring);
}

// Row y may be written once rows y - slots (its slot's last row) and y - slots + 1 (which reads
// that one) are consumed. With the ring full and the consumer not running, the producer takes
// the consuming turn for one row.
void produceRows(Ring& ring) {
  for (std::uint32_t y = 0; y < ring.rows; ++y) {
    for (;;) {
      const std::uint64_t consumed = ring.consumed.load(std::memory_order_acquire);
      if (consumed == Ring::abandoned) return;
      if (std::uint64_t{y} + 2 <= consumed + ring.slots) break;
      if (ring.consumeTurn.try_lock()) {
        const std::lock_guard turn(ring.consumeTurn, std::adopt_lock);
        // The count read above may be stale; under the turn it is current.
        const std::uint64_t now = ring.consumed.load(std::memory_order_relaxed);
        if (now == Ring::abandoned) return;
        if (std::uint64_t{y} + 2 <= now + ring.slots) continue;
        if (!consumeNext(ring)) return;
      } else {
        wake(ring);
        sleepUntilChanged(ring, ring.consumed, consumed);
      }
    }
    if (!produceNext(ring, y)) return;
    if ((y + 1) % ring.wakeEvery == 0) wake(ring);
  }
  ring.produced.store(2 * std::uint64_t{ring.rows} + 1, std::memory_order_release);
  wake(ring);
}

}  // namespace

RowPipelinePlan planRowPipeline(Split split, std::uint64_t rows, std::uint64_t rowBytes) {
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(rows, rowBytes, &bytes) ||
      bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    bytes = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  }
  if (splitBands(split, static_cast<std::int64_t>(bytes), 1) < 2) return {};
  const std::uint64_t slots = ringBytes / std::max<std::uint64_t>(rowBytes, 1);
  return {.pool = &poolOf(split),
          .slots = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(slots, minSlots, maxSlots))};
}

namespace detail {

expected<void, Error> runRowPipeline(const RowPipelinePlan& plan, std::uint32_t rows,
                                     RowStage produce, RowStage consume) {
  if (plan.pool == nullptr) {
    for (std::uint32_t y = 0; y < rows; ++y) {
      const std::uint32_t slot = y % std::max<std::uint32_t>(plan.slots, 2);
      if (auto made = produce.call(produce.fn, y, slot); !made) return made;
      if (auto used = consume.call(consume.fn, y, slot); !used) return used;
    }
    return {};
  }
  Ring ring(plan, rows, produce, consume);
  runBoth(*plan.pool, [&] { produceRows(ring); }, [&] { consumeRows(ring); });
  // A row is consumed only after it was produced, so a consumer's failure comes first in row
  // order whenever there is one.
  Failure& consumed = ring.consumeFailure;
  Failure& produced = ring.produceFailure;
  if (!consumed.result && (produced.result || consumed.row < produced.row)) {
    return std::move(consumed.result);
  }
  return std::move(produced.result);
}

}  // namespace detail

}  // namespace terrain
