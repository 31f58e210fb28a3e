#include "write/thumbnail_file.h"

#include <utility>

#include "encode/webp_encode_thumbnail.h"

namespace terrain {

namespace {

// 128 bits, so that no Width x Height x 4 can wrap into a length that happens to match.
__extension__ using WideInt = __int128;

}  // namespace

expected<StagedThumbnail, Error> stageThumbAsWebP(const ThumbData& thumb,
                                                  const std::string& outputPath) {
  const WideInt wanted = WideInt{thumb.Width} * thumb.Height * 4;
  if (wanted != static_cast<WideInt>(thumb.Data.size())) {
    return unexpected(
        makeError("invalid thumb data length: expected {}, got {}", wanted, thumb.Data.size()));
  }

  // The data is already laid out as the encoder's raster (origin 0, stride 4 x Width), so it is
  // encoded in place rather than copied. A stride too large for 64 bits only comes with an empty
  // raster (Height 0), which the encoder refuses as bad arguments anyway.
  std::int64_t stride = 0;
  if (__builtin_mul_overflow(thumb.Width, std::int64_t{4}, &stride)) stride = 0;
  auto encoded = encodeThumbnailWebP(thumb.Data, thumb.Width, thumb.Height, stride);
  if (!encoded) return unexpected(wrapError(encoded.error(), "failed to encode WebP"));

  // The file system's own error goes back as it is; the caller names the map.
  auto staged = stageWholeFile(outputPath, encoded->bytes);
  if (!staged) return unexpected(std::move(staged.error()));
  return StagedThumbnail{.file = std::move(*staged), .format = encoded->format};
}

expected<ThumbnailFormat, Error> saveThumbAsWebP(const ThumbData& thumb,
                                                 const std::string& outputPath) {
  auto staged = stageThumbAsWebP(thumb, outputPath);
  if (!staged) return unexpected(std::move(staged.error()));
  if (auto done = commitStagedFile(staged->file); !done) return unexpected(std::move(done.error()));
  return staged->format;
}

}  // namespace terrain
