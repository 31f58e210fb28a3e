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
// Correctness: tests/process_map_test.cpp.
void processMap(std::string_view mapName, CompletionCounter& counter, ErrorQueue& queue,
                MapOutcome& outcome, const ThumbnailStager& stageThumbnail = stageThumbAsWebP,
                std::int64_t thumbnailBesideUpToPixels = thumbnailBesideGridsUpToPixels);

// A failed map, recorded once for both readers: `error` on the queue for the "Failed Map" line and
// the run's result, its message in the outcome for the summary.
// Correctness: tests/process_map_test.cpp `RecordMapFailure.AFailureGoesToTheQueueAndTheOutcome`.
void recordMapFailure(std::string_view mapName, Error error, ErrorQueue& queue,
                      MapOutcome& outcome);

}  // namespace terrain
