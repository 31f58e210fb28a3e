// The thumbnail raster as lossy WebP with straight alpha, through libwebp's simple encoder.
#include "encode/webp_encode.h"

#include <webp/encode.h>
#include <webp/types.h>

#include <memory>
#include <utility>

namespace terrain {

namespace {

struct WebPBufferFree {
  void operator()(std::uint8_t* buffer) const { WebPFree(buffer); }
};
using WebPBuffer = std::unique_ptr<std::uint8_t, WebPBufferFree>;

}  // namespace

expected<std::vector<std::uint8_t>, Error> webpEncodeRGBA(std::span<const std::uint8_t> pixels,
                                                          std::int64_t width, std::int64_t height,
                                                          std::int64_t stride, float quality) {
  // Written as divisions so that huge sides cannot overflow the products they stand for
  // (stride >= 4 * width, size >= stride * height).
  if (pixels.empty() || width <= 0 || height <= 0 || stride <= 0 || quality < 0.0F ||
      width > stride / 4 ||
      pixels.size() / static_cast<std::uint64_t>(stride) < static_cast<std::uint64_t>(height)) {
    return unexpected(makeError("webpEncodeRGBA: bad arguments"));
  }
  // libwebp takes int sides; anything beyond that is far past the format's 16383 limit, so it
  // fails like any other size libwebp refuses instead of being truncated into a valid call.
  if (!std::in_range<int>(width) || !std::in_range<int>(height) || !std::in_range<int>(stride)) {
    return unexpected(makeError("webpEncodeRGBA: failed"));
  }

  std::uint8_t* raw = nullptr;
  const std::size_t size =
      WebPEncodeRGBA(pixels.data(), static_cast<int>(width), static_cast<int>(height),
                     static_cast<int>(stride), quality, &raw);
  const WebPBuffer encoded(raw);
  if (encoded == nullptr || size == 0) {
    return unexpected(makeError("webpEncodeRGBA: failed"));
  }
  return std::vector<std::uint8_t>(encoded.get(), encoded.get() + size);
}

}  // namespace terrain
