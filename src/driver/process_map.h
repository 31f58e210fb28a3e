// The per-map job: read the PNG, generate, replace the three outputs beside it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/run_summary.h"
#include "driver/stage_map_files.h"
#include "driver/task_sync.h"
#include "write/thumbnail_file.h"

namespace terrain {

// Puts at most one error on `queue`, fills in `outcome`, and lowers `counter` as its very last
// action. The files are staged by stageMapFiles (the thumbnail encoded while the grids are written
// up to `thumbnailBesideUpToPixels`, after they are staged and released above), then committed.
void processMap(std::string_view mapName, CompletionCounter& counter, ErrorQueue& queue,
                MapOutcome& outcome, ThumbnailStager stageThumbnail = stageThumbAsWebP,
                std::int64_t thumbnailBesideUpToPixels = thumbnailBesideGridsUpToPixels);

}  // namespace terrain
