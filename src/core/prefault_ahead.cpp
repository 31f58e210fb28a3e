#include "core/prefault_ahead.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace terrain {

namespace {

// One huge page a call: large enough that the calls cost nothing beside the zeroing, small
// enough to stay close behind a slow writer.
constexpr std::size_t stepBytes = std::size_t{2} << 20;
// The writer fills a large grid at several hundred MB/s, so a step of room is made in a few
// milliseconds; this pause keeps the waiting side off the cores without falling behind.
constexpr auto pause = std::chrono::microseconds(500);

#if defined(MADV_POPULATE_WRITE)
constexpr int populateWrite = MADV_POPULATE_WRITE;
#else
constexpr int populateWrite = -1;  // none on this system (the browser build's): nothing to do
#endif

std::uintptr_t roundDown(std::uintptr_t value, std::uintptr_t unit) {
  return value / unit * unit;
}

}  // namespace

PrefaultAhead::PrefaultAhead(std::span<std::uint8_t> bytes, std::size_t ahead)
    : bytes_(bytes), ahead_(ahead) {}

void PrefaultAhead::run() {
  if (populateWrite < 0) return;  // the writer's own faults are all there is
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes_.data());
  const std::uintptr_t end = roundDown(begin + bytes_.size(), page);
  // The partial page in front, if any, is the writer's.
  std::uintptr_t at = roundDown(begin + page - 1, page);
  while (at < end && !finished_.load(std::memory_order_acquire)) {
    const std::size_t allowed = written_.load(std::memory_order_relaxed) + ahead_;
    const std::uintptr_t target =
        std::min(end, roundDown(begin + std::min(allowed, bytes_.size()), page));
    if (target <= at) {
      std::this_thread::sleep_for(pause);
      continue;
    }
    const std::size_t length = std::min<std::size_t>(stepBytes, target - at);
    if (::madvise(reinterpret_cast<void*>(at), length, populateWrite) != 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;  // not supported, or no memory: the writer's own faults will tell
    }
    at += length;
    faulted_.store(at - begin, std::memory_order_relaxed);
  }
}

}  // namespace terrain
