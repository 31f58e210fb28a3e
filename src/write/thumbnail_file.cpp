#include "write/thumbnail_file.h"

#include <utility>

#include "encode/webp_encode_thumbnail.h"

namespace terrain {

namespace {

// 128 bits, so that no width x height x 4 can wrap into a length that happens to match, and the
// message gives the product exactly.
__extension__ using WideInt = __int128;

}  // namespace

expected<StagedThumbnail, Error> stageThumbAsWebP(const ThumbnailRaster& raster,
                                                  const std::string& outputPath) {
  const WideInt wanted = WideInt{raster.width} * raster.height * 4;
  if (wanted != static_cast<WideInt>(raster.pixels.size())) {
    return unexpected(
        makeError("invalid thumb data length: expected {}, got {}", wanted, raster.pixels.size()));
  }

  // Rows are 4 x width bytes and follow one another. With the length right, that product fits
  // whenever there is a row; without one the raster is empty, which the encoder refuses.
  const std::int64_t stride = raster.height > 0 ? 4 * raster.width : 0;
  auto encoded = encodeThumbnailWebP(raster.pixels, raster.width, raster.height, stride);
  if (!encoded) return unexpected(wrapError(encoded.error(), "failed to encode WebP"));

  // The file system's own error goes back as it is; the caller names the map.
  auto staged = stageWholeFile(outputPath, encoded->bytes);
  if (!staged) return unexpected(std::move(staged.error()));
  return StagedThumbnail{.file = std::move(*staged), .format = encoded->format};
}

}  // namespace terrain
