// Work on one map split into bands (ranges of rows, columns or bytes) and shared among the cores:
// one pool for the process, (cores - 1) workers beside the threads that ask, each of which works
// on its own bands too. How it is shared, and why a small map costs nothing: docs/banding.md.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace terrain {

// How a pass splits its work. `bands` 0 lets the pass decide by its size (splitBands); tests
// force any number to run the split paths on small grids. Passes split by RowBands
// (core/row_bands.h).
class BandPool;
struct Split {
  BandPool* pool = nullptr;  // the shared pool when null
  std::int64_t bands = 0;
};

class BandPool {
 public:
  // A pool with `workers` threads besides the callers', or as many as the system lets start (a
  // limit on threads or on address space). 0 runs every band on the caller.
  explicit BandPool(unsigned workers);
  ~BandPool();
  BandPool(const BandPool&) = delete;
  BandPool& operator=(const BandPool&) = delete;

  // One worker fewer than the machine has cores (the caller is the other). Reached through
  // poolOf(): a split without a pool of its own runs here.
  static BandPool& shared();

  // Threads that can work on one call's bands at once, the caller's included.
  unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // Runs body(begin, end) once for each of `bands` bands of [0, count) (bandStart below; fewer
  // when count is smaller, so that no band is empty), on the
  // caller and any idle worker, and returns when all have ended. Bands run in no particular order
  // and may run at the same time, so they must touch disjoint data. The first exception a band
  // throws is rethrown here, after every band has ended.
  template <typename Body>
  void run(std::int64_t count, std::int64_t bands, Body&& body) {
    using Fn = std::remove_reference_t<Body>;
    Job job{.count = count,
            .bands = bands,
            .fn = &body,
            .call = [](void* fn, std::int64_t begin,
                       std::int64_t end) { (*static_cast<Fn*>(fn))(begin, end); },
            .next = 0,
            .done = 0,
            .failure = nullptr};
    runJob(job);
  }

 private:
  struct Job {
    std::int64_t count;
    std::int64_t bands;
    void* fn;
    void (*call)(void*, std::int64_t, std::int64_t);
    std::int64_t next = 0;  // the next band to take, under the pool's mutex
    std::int64_t done = 0;  // bands ended, under the pool's mutex
    std::exception_ptr failure;
  };

  void runJob(Job& job);
  // Runs band `band` of `job` and records its end; called without the lock held.
  void runBand(Job& job, std::int64_t band);
  // Takes the next band of `job` (under the lock), or -1 when all are taken.
  std::int64_t take(Job& job);
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;       // a job was queued, or the pool is stopping
  std::condition_variable bandEnded_;  // some job's band ended
  std::deque<Job*> queue_;             // jobs with bands left to take
  bool stopping_ = false;              // under mutex_: the workers are to return
  std::vector<std::thread> workers_;
};

// First index of band `band` of `bands` over [0, count): the bands differ in size by at most one.
constexpr std::int64_t bandStart(std::int64_t count, std::int64_t bands, std::int64_t band) {
  return count / bands * band + (band < count % bands ? band : count % bands);
}

// Below this much work (in bytes of the grid a pass sweeps) a pass is not split: the pool's
// hand-over would cost more than it saves.
inline constexpr std::int64_t minBandBytes = std::int64_t{1} << 20;

// The number of bands for `count` items of about `bytesPerItem` bytes each: `split.bands` when
// given (at most `count`, at least 1), else 1 below 2 * minBandBytes, else a few for every thread
// and more on a large map (up to 64), so that a thread kept off its core holds the others up for
// one short band at most; none under minBandBytes.
std::int64_t splitBands(Split split, std::int64_t count, std::int64_t bytesPerItem);

// The pool a split runs on: its own, or the process's.
inline BandPool& poolOf(Split split) {
  return split.pool != nullptr ? *split.pool : BandPool::shared();
}

// Runs first() and second() at once, on the caller and an idle worker of `pool`; with no worker
// idle, the caller runs both, first() first. Returns when both have ended and rethrows the first
// exception either threw, so neither may wait for the other to start.
template <typename First, typename Second>
void runBoth(BandPool& pool, First&& first, Second&& second) {
  pool.run(2, 2, [&](std::int64_t side, std::int64_t) {
    if (side == 0) {
      first();
    } else {
      second();
    }
  });
}

}  // namespace terrain
