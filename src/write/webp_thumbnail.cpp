// The thumbnail file: the rendered raster encoded as lossy WebP with straight alpha, written whole.
#include "write/webp_thumbnail.h"

#include <webp/encode.h>
#include <webp/types.h>

#include <memory>
#include <utility>

#include "core/file_io.h"

namespace {

struct WebPBufferFree {
  void operator()(std::uint8_t* buffer) const { WebPFree(buffer); }
};
using WebPBuffer = std::unique_ptr<std::uint8_t, WebPBufferFree>;

// 128 bits, so that no Width x Height x 4 can wrap into a length that happens to match.
__extension__ using WideInt = __int128;

}  // namespace

std::expected<std::vector<std::uint8_t>, Error> webpEncodeRGBA(std::span<const std::uint8_t> pixels,
                                                               std::int64_t width,
                                                               std::int64_t height,
                                                               std::int64_t stride, float quality) {
  // Written as divisions so that huge sides cannot overflow the products they stand for
  // (stride >= 4 * width, size >= stride * height).
  if (pixels.empty() || width <= 0 || height <= 0 || stride <= 0 || quality < 0.0F ||
      width > stride / 4 || pixels.size() / static_cast<std::uint64_t>(stride) <
                                static_cast<std::uint64_t>(height)) {
    return std::unexpected(makeError("webpEncodeRGBA: bad arguments"));
  }
  // libwebp takes int sides; anything beyond that is far past the format's 16383 limit, so it
  // fails like any other size libwebp refuses instead of being truncated into a valid call.
  if (!std::in_range<int>(width) || !std::in_range<int>(height) || !std::in_range<int>(stride)) {
    return std::unexpected(makeError("webpEncodeRGBA: failed"));
  }

  std::uint8_t* raw = nullptr;
  const std::size_t size =
      WebPEncodeRGBA(pixels.data(), static_cast<int>(width), static_cast<int>(height),
                     static_cast<int>(stride), quality, &raw);
  const WebPBuffer encoded(raw);
  if (encoded == nullptr || size == 0) {
    return std::unexpected(makeError("webpEncodeRGBA: failed"));
  }
  return std::vector<std::uint8_t>(encoded.get(), encoded.get() + size);
}

std::expected<void, Error> saveThumbAsWebP(const ThumbData& thumb, const std::string& outputPath) {
  const WideInt expected = WideInt{thumb.Width} * thumb.Height * 4;
  if (expected != static_cast<WideInt>(thumb.Data.size())) {
    return std::unexpected(makeError("invalid thumb data length: expected {}, got {}", expected,
                                     thumb.Data.size()));
  }

  // The data is already laid out as the encoder's raster (origin 0, stride 4 x Width), so it is
  // encoded in place rather than copied. A stride too large for 64 bits only comes with an empty
  // raster (Height 0), which the encoder refuses as bad arguments anyway.
  std::int64_t stride = 0;
  if (__builtin_mul_overflow(thumb.Width, std::int64_t{4}, &stride)) stride = 0;
  auto encoded = webpEncodeRGBA(thumb.Data, thumb.Width, thumb.Height, stride,
                                thumbnailWebPQuality);
  if (!encoded) return std::unexpected(wrapError(encoded.error(), "failed to encode WebP"));

  // The file system's own error goes back as it is; the caller names the map.
  return writeWholeFile(outputPath, *encoded);
}
