#include "core/band_pool.h"

#include <algorithm>
#include <system_error>

namespace terrain {

BandPool::BandPool(unsigned workers) {
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // A limit on threads or on address space: the pool works with the workers it got, down to
      // none, since every caller runs bands itself. Thrown on, this would end the process from
      // whichever map's thread first asked for the pool.
      break;
    }
  }
}

// A flag and the condition variable rather than std::jthread's stop tokens, which not every
// standard library we build with has.
BandPool::~BandPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

BandPool& BandPool::shared() {
  static BandPool pool(std::max(std::thread::hardware_concurrency(), 1U) - 1);
  return pool;
}

std::int64_t BandPool::take(Job& job) {
  if (job.next >= job.bands) return -1;
  const std::int64_t band = job.next++;
  if (job.next == job.bands) {
    // Fully handed out: no worker needs to see it any more.
    if (const auto it = std::find(queue_.begin(), queue_.end(), &job); it != queue_.end())
      queue_.erase(it);
  }
  return band;
}

void BandPool::runBand(Job& job, std::int64_t band) {
  std::exception_ptr failure;
  try {
    job.call(job.fn, bandStart(job.count, job.bands, band),
             bandStart(job.count, job.bands, band + 1));
  } catch (...) {
    failure = std::current_exception();
  }
  {
    const std::lock_guard lock(mutex_);
    if (failure && !job.failure) job.failure = failure;
    ++job.done;
  }
  // The caller may return (and `job` end) as soon as the lock is released; only the pool's own
  // condition is touched after that.
  bandEnded_.notify_all();
}

void BandPool::runJob(Job& job) {
  job.bands = std::min(job.bands, job.count);  // no empty bands
  if (job.bands <= 0) return;
  if (job.bands == 1 || workers_.empty()) {
    for (std::int64_t band = 0; band < job.bands; ++band)
      job.call(job.fn, bandStart(job.count, job.bands, band),
               bandStart(job.count, job.bands, band + 1));
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(&job);
  }
  wake_.notify_all();
  // The caller takes bands like any worker, so the job ends even when every worker is busy.
  for (;;) {
    std::int64_t band = 0;
    {
      const std::lock_guard lock(mutex_);
      band = take(job);
    }
    if (band < 0) break;
    runBand(job, band);
  }
  std::unique_lock lock(mutex_);
  bandEnded_.wait(lock, [&] { return job.done == job.bands; });
  if (job.failure) std::rethrow_exception(job.failure);
}

void BandPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Job& job = *queue_.front();
    const std::int64_t band = take(job);
    lock.unlock();
    runBand(job, band);
    lock.lock();
  }
}

std::int64_t splitBands(Split split, std::int64_t count, std::int64_t bytesPerItem) {
  if (count <= 0) return 0;
  if (split.bands > 0) return std::min(split.bands, count);
  const BandPool& pool = poolOf(split);
  const std::int64_t bytes = count * std::max<std::int64_t>(bytesPerItem, 1);
  if (pool.threads() == 1 || bytes < 2 * minBandBytes) return 1;
  // A few bands a thread at least; on a large map about one per splitBandBytes, so that the last
  // band, which a thread kept off its core by other processes may hold up, is short.
  constexpr std::int64_t bandsPerThread = 4;
  constexpr std::int64_t splitBandBytes = std::int64_t{16} << 20;
  constexpr std::int64_t maxBands = 64;
  // At most maxBands even where four a thread would be more (over 16 threads).
  const std::int64_t wanted =
      std::clamp(bytes / splitBandBytes,
                 std::min(std::int64_t{pool.threads()} * bandsPerThread, maxBands), maxBands);
  return std::min({count, wanted, bytes / minBandBytes});
}

}  // namespace terrain
