/*
 * Each call holds its object's own mutex throughout, except while waiting. A job puts its error
 * before it lowers the counter, so whoever sees zero can take every queued error.
 */
#include "driver/task_sync.h"

#include "core/invariant.h"

namespace terrain {

void putError(ErrorQueue& queue, MapFailure failure) {
  std::lock_guard lock(queue.mutex);
  if (queue.closed || queue.errors.size() >= queue.capacity) return;
  queue.errors.push_back(std::move(failure));
}

// Stops later puts only; errors already queued can still be taken.
void closeQueue(ErrorQueue& queue) {
  std::lock_guard lock(queue.mutex);
  queue.closed = true;
}

std::optional<MapFailure> takeError(ErrorQueue& queue) {
  std::lock_guard lock(queue.mutex);
  if (queue.errors.empty()) return std::nullopt;
  MapFailure first = std::move(queue.errors.front());
  queue.errors.pop_front();
  return first;
}

void raiseCounter(CompletionCounter& counter) {
  std::lock_guard lock(counter.mutex);
  ++counter.pending;
}

void lowerCounter(CompletionCounter& counter) {
  std::lock_guard lock(counter.mutex);
  // Checked before the decrement because the count is unsigned and would wrap from 0.
  requireInvariant(counter.pending != 0, "completion counter lowered more often than raised");
  if (--counter.pending == 0) counter.zero.notify_all();
}

void waitForZero(CompletionCounter& counter) {
  std::unique_lock lock(counter.mutex);
  // Returns at once if the count is already zero.
  counter.zero.wait(lock, [&] { return counter.pending == 0; });
}

}  // namespace terrain
