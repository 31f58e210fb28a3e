// The thumbnail file: the raster encoded as WebP (lossy, or lossless where lossy cannot hold it)
// and written whole.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/error.h"
#include "encode/webp_encode_thumbnail.h"
#include "write/staged_file.h"

namespace terrain {

struct ThumbData {
  std::span<const std::uint8_t> Data;
  std::int64_t Width = 0;
  std::int64_t Height = 0;
};

// Encodes and writes `thumb` to `outputPath` (encodeThumbnailWebP) and says which format it
// wrote. A failed write comes back as the file system's own error, without a phrase of this step.
expected<ThumbnailFormat, Error> saveThumbAsWebP(const ThumbData& thumb,
                                                 const std::string& outputPath);

// The thumbnail file staged, not yet in place, to be committed with the map's other files, and
// the format it holds.
struct StagedThumbnail {
  StagedFile file;
  ThumbnailFormat format;
};
expected<StagedThumbnail, Error> stageThumbAsWebP(const ThumbData& thumb,
                                                  const std::string& outputPath);

}  // namespace terrain
