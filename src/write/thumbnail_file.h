// The thumbnail file: the raster encoded as lossy WebP and written whole.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/error.h"
#include "write/staged_file.h"

namespace terrain {

struct ThumbData {
  std::span<const std::uint8_t> Data;
  std::int64_t Width = 0;
  std::int64_t Height = 0;
};

// Encodes and writes `thumb` to `outputPath`. A failed write comes back as the file system's own
// error, without a phrase of this step.
expected<void, Error> saveThumbAsWebP(const ThumbData& thumb, const std::string& outputPath);

// The same, staged and not yet in place, to be committed with the map's other files.
expected<StagedFile, Error> stageThumbAsWebP(const ThumbData& thumb, const std::string& outputPath);

}  // namespace terrain
