// Which WebP a thumbnail becomes: lossy, unless lossy VP8 cannot hold the picture.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/error.h"
#include "encode/webp_encode.h"

namespace terrain {

enum class ThumbnailFormat { lossy, lossless };

struct EncodedThumbnail {
  std::vector<std::uint8_t> bytes;
  ThumbnailFormat format = ThumbnailFormat::lossy;
};

// The two encoders the choice is made between, libwebp's unless a test passes stand-ins. The
// lossless one may run on another thread, beside the lossy one.
struct ThumbnailEncoders {
  std::function<expected<std::vector<std::uint8_t>, WebPFailure>(
      std::span<const std::uint8_t> pixels, std::int64_t width, std::int64_t height,
      std::int64_t stride, float quality)>
      lossy = webpEncodeRGBA;
  std::function<expected<std::vector<std::uint8_t>, WebPFailure>(
      std::span<const std::uint8_t> pixels, std::int64_t width, std::int64_t height,
      std::int64_t stride, const std::atomic<bool>* cancel)>
      lossless = webpEncodeLosslessRGBA;
};

// Above this many pixels the lossless encoding starts beside the lossy one instead of after its
// failure: a lossy attempt that fails at that size has taken minutes.
inline constexpr std::int64_t losslessAlongsideAbovePixels = 100'000'000;

// encodeThumbnailWebP: the lossy WebP at thumbnailWebPQuality whenever libwebp can make one;
// where it refuses only because the first partition overflows, the lossless WebP of the same
// raster. Every other refusal is the lossy adapter's error ("webpEncodeRGBA: bad arguments" or
// "webpEncodeRGBA: failed"); a failed fallback is "webpEncodeLosslessRGBA: failed".
//
// Above losslessAlongsideAbovePixels the lossless encoding runs on a thread of its own from the
// start, and is cancelled as soon as the lossy result makes it unneeded; below, it runs only
// after the overflow. The result is the same either way.
// Memory: the lossy attempt's (about 10 bytes a pixel, its YUVA copy included), and alongside or
// after it the lossless encoder's (about 12 bytes a pixel), besides the caller's raster (figures
// in bench/README.md).
// Correctness: tests/webp_encode_thumbnail_test.cpp (stand-in encoders, after and alongside).
expected<EncodedThumbnail, Error> encodeThumbnailWebP(
    std::span<const std::uint8_t> pixels, std::int64_t width, std::int64_t height,
    std::int64_t stride, const ThumbnailEncoders& encoders = {},
    std::int64_t alongsideAbovePixels = losslessAlongsideAbovePixels);

}  // namespace terrain
