// The two objects through which map threads report to the batch driver.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "core/error.h"

namespace terrain {

// One failed map: its name and the error its job ended with.
struct MapFailure {
  std::string map;
  Error error;
};

// Bounded FIFO of failures. Capacity is the number of tasks and each task puts at most one error,
// so a put never has to wait.
struct ErrorQueue {
  explicit ErrorQueue(std::size_t room) : capacity(room) {}

  std::size_t capacity;
  std::mutex mutex;
  std::deque<MapFailure> errors;
  bool closed = false;
};

// Drops the error only if the queue is closed or full, which the driver's orderings rule out.
void putError(ErrorQueue& queue, MapFailure failure);
void closeQueue(ErrorQueue& queue);
// Next failure in FIFO order; none once the queue is empty.
std::optional<MapFailure> takeError(ErrorQueue& queue);

// Tasks started and not yet ended.
struct CompletionCounter {
  std::mutex mutex;
  std::condition_variable zero;
  std::size_t pending = 0;
};

void raiseCounter(CompletionCounter& counter);
void lowerCounter(CompletionCounter& counter);
void waitForZero(CompletionCounter& counter);

}  // namespace terrain
