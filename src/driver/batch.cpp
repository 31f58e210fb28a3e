#include "driver/batch.h"

#include <array>
#include <exception>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/file_io.h"
#include "core/logger.h"
#include "driver/map_warnings.h"
#include "driver/process_map.h"
#include "driver/run_summary.h"
#include "driver/task_sync.h"
#include "write/temporary_name.h"

namespace terrain {

namespace {

// The run's maps folder, opened once at its start: every map reads and writes through that
// descriptor. Before any map starts, what killed runs left of these maps' files goes.
struct RunFolder {
  std::string path;
  explicit RunFolder(std::span<const std::string_view> names) {
    auto cwd = currentDirectory();
    if (!cwd) return;  // each map reports it
    path = joinPath({*cwd, "resources", "maps"});
    auto folder = pinOutputFolder(path);
    if (!folder) return;  // each map reports it, as the file it could not read
    std::vector<std::array<std::string, 3>> outputs;
    outputs.reserve(names.size());
    // In the order a map commits them; the first names the group's commit lock.
    for (std::string_view name : names) {
      outputs.push_back({std::string(name) + "Thumb.webp", std::string(name) + ".bin",
                         std::string(name) + "Mini.bin"});
    }
    std::vector<std::span<const std::string>> groups(outputs.begin(), outputs.end());
    removeLeftovers(folder->fd, groups);
  }
  ~RunFolder() {
    if (!path.empty()) unpinOutputFolder(path);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
};

}  // namespace

std::optional<Error> loadTerrainMaps(std::span<const std::string_view> names) {
  const RunFolder folder(names);
  CompletionCounter counter;
  ErrorQueue queue(names.size());

  // Each job fills in its own; they are read only once every job has ended.
  std::vector<MapOutcome> outcomes(names.size());
  std::vector<std::jthread> tasks;
  tasks.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string_view name = names[i];
    MapOutcome& outcome = outcomes[i];
    // Raised before the start, so the wait below cannot pass a task that is still to come.
    raiseCounter(counter);
    try {
      tasks.emplace_back(
          [name, &counter, &queue, &outcome] { processMap(name, counter, queue, outcome); });
    } catch (const std::exception& failure) {
      // The thread library reports this one by exception (std::system_error, or std::bad_alloc
      // for the thread's own state); the map fails like any other.
      recordMapFailure(name, makeError("failed to start the task for {}: {}", name, failure.what()),
                       queue, outcome);
      lowerCounter(counter);
    }
  }
  waitForZero(counter);
  closeQueue(queue);
  for (std::jthread& task : tasks) task.join();  // each has already lowered the counter

  // Every failed map gets its own line, so that a run where many fail (a full disk) names them
  // all; the first failure is still the run's result.
  std::optional<Error> first;
  if (auto cwd = currentDirectory()) {
    for (const std::string& line : missingMapHints(*cwd, outcomes)) logMessage(line);
  }
  while (std::optional<MapFailure> failed = takeError(queue)) {
    logf("Failed Map: {}, error: {}", failed->map, failed->error.message);
    if (!first) first = std::move(failed->error);
  }
  for (const std::string& line : runSummaryLines(outcomes)) logMessage(line);
  for (const std::string& line : mapWarningLines(outcomes)) logMessage(line);
  return first;
}

}  // namespace terrain
