// The thumbnail file: the raster encoded as WebP (lossy, or lossless where lossy cannot hold it)
// and staged whole.
#pragma once

#include <string>

#include "core/error.h"
#include "encode/webp_encode_thumbnail.h"
#include "terrain_gen.h"
#include "write/staged_file.h"

namespace terrain {

// The thumbnail file staged, not yet in place, to be committed with the map's other files, and
// the format it holds.
struct StagedThumbnail {
  StagedFile file;
  ThumbnailFormat format;
};

// Encodes `raster` (encodeThumbnailWebP) and stages it beside `outputPath`. The raster is checked
// here, once, before anything is encoded: its pixels must be exactly width x height x 4 bytes
// ("invalid thumb data length: expected <that>, got <their length>"); the encoder's own argument
// checks then refuse only an empty raster. A failed write comes back as the file system's own
// error, without a phrase of this step.
// Correctness: tests/thumbnail_file_test.cpp.
expected<StagedThumbnail, Error> stageThumbAsWebP(const ThumbnailRaster& raster,
                                                  const std::string& outputPath);

}  // namespace terrain
