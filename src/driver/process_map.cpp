#include "driver/process_map.h"

#include <array>
#include <chrono>
#include <new>
#include <string>
#include <utility>

#include "core/file_io.h"
#include "driver/stage_map_files.h"
#include "pipeline/memory_budget.h"
#include "terrain_gen.h"
#include "write/staged_file.h"
#include "write/temporary_name.h"

namespace terrain {

namespace {

expected<void, Error> runMap(std::string_view mapName, MapOutcome& outcome,
                             const ThumbnailStager& stageThumbnail,
                             std::int64_t thumbnailBesideUpToPixels) {
  auto cwd = currentDirectory();
  if (!cwd) return unexpected(wrapError(cwd.error(), "failed to get working directory"));

  const std::string name(mapName);
  const std::string mapPath = joinPath({*cwd, "resources", "maps", name + ".png"});
  // Through the folder the run opened at its start, if it could (else the error is the open's).
  const auto folder = outputFolder(joinPath({*cwd, "resources", "maps"}));
  // A file larger than the memory there is for it fails here, before it is read.
  auto imageBuffer = folder ? readWholeFileAt(folder->fd, name + ".png", mapPath, availableMemory())
                            : readWholeFile(mapPath, availableMemory());
  if (!imageBuffer) {
    return unexpected(wrapError(imageBuffer.error(), "failed to read map file {}", mapPath));
  }

  auto result = GenerateMap(GeneratorArgs{
      .Name = name, .ImageBuffer = std::move(*imageBuffer), .MapInfo = "", .RemoveSmall = true});
  if (!result) {
    return unexpected(wrapError(result.error(), "failed to generate map for {}", name));
  }
  outcome.counts = result->Counts;

  const MapFilePaths paths{.map = joinPath({*cwd, "resources", "maps", name + ".bin"}),
                           .mini = joinPath({*cwd, "resources", "maps", name + "Mini.bin"}),
                           .thumb = joinPath({*cwd, "resources", "maps", name + "Thumb.webp"})};

  // All three staged complete, then committed as one group (write/staged_file.h).
  auto staged = stageMapFiles(name, *result, paths, stageThumbnail, thumbnailBesideUpToPixels);
  if (!staged) return unexpected(std::move(staged.error()));
  // By MapFile, so that a failed commit's index is the file's.
  std::array<StagedFile, 3> files = {std::move(staged->thumb), std::move(staged->map),
                                     std::move(staged->mini)};
  if (auto done = commitStagedFiles(files); !done) {
    return unexpected(
        mapFileError(done.error().error, static_cast<MapFile>(done.error().index), name));
  }
  outcome.thumbnail = staged->format;
  return {};
}

}  // namespace

void recordMapFailure(std::string_view mapName, Error error, ErrorQueue& queue,
                      MapOutcome& outcome) {
  outcome.name = mapName;
  outcome.failure = error.message;
  putError(queue, MapFailure{std::string(mapName), std::move(error)});
}

void processMap(std::string_view mapName, CompletionCounter& counter, ErrorQueue& queue,
                MapOutcome& outcome, const ThumbnailStager& stageThumbnail,
                std::int64_t thumbnailBesideUpToPixels) {
  const auto start = std::chrono::steady_clock::now();
  outcome.name = mapName;
  // Running out of memory anywhere in the job fails this map alone; the steps that can allocate
  // much (reading, generating) report it themselves with more to say.
  expected<void, Error> done;
  const MapMemoryScope memory;  // what the map takes of the shared budget, kept to its end
  try {
    done = runMap(mapName, outcome, stageThumbnail, thumbnailBesideUpToPixels);
  } catch (const std::bad_alloc&) {
    done = unexpected(makeError("out of memory for map {}", mapName));
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!done) recordMapFailure(mapName, std::move(done.error()), queue, outcome);
  // Last action, after any error is on the queue, so the driver's wait sees every error.
  lowerCounter(counter);
}

}  // namespace terrain
