#include "driver/batch.h"

#include <exception>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/file_io.h"
#include "core/logger.h"
#include "driver/process_map.h"
#include "driver/task_sync.h"

namespace terrain {

std::optional<Error> loadTerrainMaps(std::span<const std::string_view> names) {
  CompletionCounter counter;
  ErrorQueue queue(names.size());

  std::vector<std::jthread> tasks;
  tasks.reserve(names.size());
  for (std::string_view name : names) {
    // Raised before the start, so the wait below cannot pass a task that is still to come.
    raiseCounter(counter);
    try {
      tasks.emplace_back([name, &counter, &queue] { processMap(name, counter, queue); });
    } catch (const std::exception& failure) {
      // The thread library reports this one by exception (std::system_error, or std::bad_alloc
      // for the thread's own state); the map fails like any other.
      putError(queue, MapFailure{std::string(name), makeError("failed to start the task for {}: {}",
                                                              name, failure.what())});
      lowerCounter(counter);
    }
  }
  waitForZero(counter);
  closeQueue(queue);
  for (std::jthread& task : tasks) task.join();  // each has already lowered the counter

  // Every failed map gets its own line, so that a run where many fail (a full disk) names them
  // all; the first failure is still the run's result.
  std::optional<Error> first;
  while (std::optional<MapFailure> failed = takeError(queue)) {
    logf("Failed Map: {}, error: {}", failed->map, failed->error.message);
    if (!first) first = std::move(failed->error);
  }
  return first;
}

}  // namespace terrain
