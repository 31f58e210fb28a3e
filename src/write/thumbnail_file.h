// The thumbnail file: the raster encoded as WebP (lossy, or lossless where lossy cannot hold it)
// and written whole.
#pragma once

#include <string>

#include "core/error.h"
#include "encode/webp_encode_thumbnail.h"
#include "terrain_gen.h"
#include "write/staged_file.h"

namespace terrain {

// Encodes and writes `raster` to `outputPath` (encodeThumbnailWebP) and says which format it
// wrote. The raster is checked here, once, before anything is encoded: its pixels must be exactly
// width x height x 4 bytes ("invalid thumb data length: expected <that>, got <their length>");
// the encoder's own argument checks then refuse only an empty raster. A failed write comes back as
// the file system's own error, without a phrase of this step.
expected<ThumbnailFormat, Error> saveThumbAsWebP(const ThumbnailRaster& raster,
                                                 const std::string& outputPath);

// The thumbnail file staged, not yet in place, to be committed with the map's other files, and
// the format it holds.
struct StagedThumbnail {
  StagedFile file;
  ThumbnailFormat format;
};
expected<StagedThumbnail, Error> stageThumbAsWebP(const ThumbnailRaster& raster,
                                                  const std::string& outputPath);

}  // namespace terrain
