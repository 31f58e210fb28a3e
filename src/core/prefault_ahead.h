// Faulting in the pages of a buffer a little ahead of the one thread that fills it front to back,
// from another thread. The first write to a fresh page makes the kernel zero it, on the writing
// thread; for a large grid filled by the decoder's one row-by-row thread that zeroing is a good
// part of its work, and any idle core can do it instead (its figure alone: bench/README.md, "The
// prefaulting thread alone").
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace terrain {

class PrefaultAhead {
 public:
  // `bytes` is filled front to back; pages are faulted in at most `ahead` bytes beyond what the
  // writer has reported, so that memory still follows the data actually written (a writer that
  // stops early, on a failure, leaves at most `ahead` bytes of pages it did not need).
  PrefaultAhead(std::span<std::uint8_t> bytes, std::size_t ahead);

  // The writer's side: the first `bytes` are written. Cheap (one relaxed store), for every row.
  void written(std::size_t bytes) { written_.store(bytes, std::memory_order_relaxed); }
  // The writer has ended, done or failed: run() returns.
  void finish() { finished_.store(true, std::memory_order_release); }

  // The prefaulting side: faults pages in, in 2 MiB steps, keeping `ahead` bytes in front of the
  // writer, and sleeps briefly when it is that far ahead, until finish(). Contents are not
  // changed: a page already written is left as it is, a fresh one is zeroed as a write would
  // have zeroed it. Where the kernel cannot populate a range (before Linux 5.14), it stops at
  // once and the writer faults its own pages as before.
  void run();

  // Bytes faulted in so far by run(), from the front.
  std::size_t faulted() const { return faulted_.load(std::memory_order_relaxed); }

 private:
  std::span<std::uint8_t> bytes_;
  std::size_t ahead_;
  std::atomic<std::size_t> written_ = 0;
  std::atomic<std::size_t> faulted_ = 0;
  std::atomic<bool> finished_ = false;
};

}  // namespace terrain
