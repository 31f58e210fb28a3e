#include "encode/webp_encode_thumbnail.h"

#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace terrain {

namespace {

using Encoded = expected<std::vector<std::uint8_t>, WebPFailure>;

// width x height > limit, for sides of any size.
bool morePixelsThan(std::int64_t width, std::int64_t height, std::int64_t limit) {
  return width > 0 && height > 0 && width > limit / height;
}

}  // namespace

expected<EncodedThumbnail, Error> encodeThumbnailWebP(std::span<const std::uint8_t> pixels,
                                                      std::int64_t width, std::int64_t height,
                                                      std::int64_t stride,
                                                      const ThumbnailEncoders& encoders,
                                                      std::int64_t alongsideAbovePixels) {
  // On a picture this large a failing lossy attempt takes minutes; the lossless one, needed only
  // then, takes the other core meanwhile rather than the same time again afterwards.
  std::atomic<bool> cancel{false};
  std::optional<Encoded> lossless;
  std::thread alongside;
  // Joined however this ends (an encoder may throw), as a std::thread must be.
  struct JoinOnExit {
    std::thread& thread;
    ~JoinOnExit() {
      if (thread.joinable()) thread.join();
    }
  } const joined{alongside};
  if (morePixelsThan(width, height, alongsideAbovePixels)) {
    try {
      alongside = std::thread(
          [&] { lossless = encoders.lossless(pixels, width, height, stride, &cancel); });
    } catch (const std::system_error&) {
      // No thread to spare: the lossless encoding runs after the lossy one if it is needed.
    }
  }

  Encoded lossy = encoders.lossy(pixels, width, height, stride, thumbnailWebPQuality);
  if (lossy || lossy.error() != WebPFailure::firstPartition) {
    cancel.store(true, std::memory_order_relaxed);
    if (alongside.joinable()) alongside.join();
    if (!lossy) return unexpected(webpFailureError(lossy.error()));
    return EncodedThumbnail{std::move(*lossy), ThumbnailFormat::lossy};
  }

  if (alongside.joinable()) {
    alongside.join();
  } else {
    lossless = encoders.lossless(pixels, width, height, stride, nullptr);
  }
  if (!*lossless) return unexpected(webpFailureError(lossless->error(), "webpEncodeLosslessRGBA"));
  return EncodedThumbnail{std::move(**lossless), ThumbnailFormat::lossless};
}

}  // namespace terrain
