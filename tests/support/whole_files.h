// One file replaced whole on its own, staged and committed at once: what the tests and benchmarks
// write with, where the batch stages a map's three files and commits them as a group.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/error.h"
#include "encode/webp_encode_thumbnail.h"
#include "terrain_gen.h"
#include "write/staged_file.h"

namespace terrain::test_support {

// commitStagedFiles for a group of one; its failure as the commit's error.
expected<void, Error> commitStagedFile(StagedFile& staged);

// Replaces `path` with a file holding exactly `data` (stageWholeFile, then committed). On failure,
// or if the process is killed, `path` is the old file or the new one, never a part.
expected<void, Error> writeWholeFile(const std::string& path, std::span<const std::uint8_t> data);

// stageThumbAsWebP, then committed: the format written, or the staging's error as it is.
expected<ThumbnailFormat, Error> saveThumbAsWebP(const ThumbnailRaster& raster,
                                                 const std::string& outputPath);

}  // namespace terrain::test_support
