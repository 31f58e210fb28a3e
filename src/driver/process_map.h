// The per-map job: read the PNG, generate, replace the three outputs beside it.
#pragma once

#include <string>
#include <string_view>

#include "driver/run_summary.h"
#include "driver/task_sync.h"
#include "write/thumbnail_file.h"

namespace terrain {

// The job's thumbnail step, which stages the file beside its target; tests put a stand-in in its
// place.
using ThumbnailStager = expected<StagedThumbnail, Error> (*)(const ThumbnailRaster& raster,
                                                             const std::string& outputPath);

// Puts at most one error on `queue`, fills in `outcome`, and lowers `counter` as its very last
// action. The grids are staged and their buffers released before the thumbnail is encoded.
void processMap(std::string_view mapName, CompletionCounter& counter, ErrorQueue& queue,
                MapOutcome& outcome, ThumbnailStager stageThumbnail = stageThumbAsWebP);

}  // namespace terrain
