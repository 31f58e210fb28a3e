#include "driver/process_map.h"

#include <chrono>
#include <string>
#include <utility>

#include "core/file_io.h"
#include "terrain_gen.h"
#include "write/staged_file.h"
#include "write/thumbnail_file.h"

namespace terrain {

namespace {

expected<void, Error> runMap(std::string_view mapName, MapOutcome& outcome,
                             ThumbnailSaver saveThumbnail) {
  auto cwd = currentDirectory();
  if (!cwd) return unexpected(wrapError(cwd.error(), "failed to get working directory"));

  const std::string name(mapName);
  const std::string mapPath = joinPath({*cwd, "resources", "maps", name + ".png"});
  auto imageBuffer = readWholeFile(mapPath);
  if (!imageBuffer) {
    return unexpected(wrapError(imageBuffer.error(), "failed to read map file {}", mapPath));
  }

  auto result = GenerateMap(GeneratorArgs{
      .Name = name, .ImageBuffer = std::move(*imageBuffer), .MapInfo = "", .RemoveSmall = true});
  if (!result) {
    return unexpected(wrapError(result.error(), "failed to generate map for {}", name));
  }
  outcome.counts = result->Counts;

  const std::string outputPath = joinPath({*cwd, "resources", "maps", name + ".bin"});
  const std::string miniOutputPath = joinPath({*cwd, "resources", "maps", name + "Mini.bin"});
  const std::string thumbOutputPath = joinPath({*cwd, "resources", "maps", name + "Thumb.webp"});

  // A map's files are replaced together or not at all, as far as a rename allows: both grids
  // are staged complete beside their targets, the thumbnail (written last, as ever) goes in
  // place, and only then are the grids renamed over theirs. A map that fails before that keeps
  // the files of the previous run, and on a first run leaves none.
  auto mainMap = stageWholeFile(outputPath, result->Map);
  if (!mainMap) {
    return unexpected(wrapError(mainMap.error(), "failed to write main map for {}", name));
  }
  auto miniMap = stageWholeFile(miniOutputPath, result->MiniMap);
  if (!miniMap) {
    return unexpected(wrapError(miniMap.error(), "failed to write mini map for {}", name));
  }
  // Both grids are safely staged: their buffers go before the thumbnail's encoding needs room.
  result->Map = ByteBuffer();
  result->MiniMap = ByteBuffer();
  const ThumbData thumb{
      .Data = result->Thumb.pixels, .Width = result->Thumb.width, .Height = result->Thumb.height};
  auto saved = saveThumbnail(thumb, thumbOutputPath);
  if (!saved) {
    return unexpected(wrapError(saved.error(), "failed to save thumbnail for {}", name));
  }
  if (auto done = commitStagedFile(*mainMap); !done) {
    return unexpected(wrapError(done.error(), "failed to write main map for {}", name));
  }
  if (auto done = commitStagedFile(*miniMap); !done) {
    return unexpected(wrapError(done.error(), "failed to write mini map for {}", name));
  }
  outcome.thumbnail = *saved;
  return {};
}

}  // namespace

void processMap(std::string_view mapName, CompletionCounter& counter, ErrorQueue& queue,
                MapOutcome& outcome, ThumbnailSaver saveThumbnail) {
  const auto start = std::chrono::steady_clock::now();
  outcome.name = mapName;
  auto done = runMap(mapName, outcome, saveThumbnail);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!done) {
    outcome.failure = done.error().message;
    putError(queue, MapFailure{std::string(mapName), std::move(done.error())});
  }
  // Last action, after any error is on the queue, so the driver's wait sees every error.
  lowerCounter(counter);
}

}  // namespace terrain
