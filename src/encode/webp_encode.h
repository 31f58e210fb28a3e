// Encoding the thumbnail raster as WebP.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace terrain {

// libwebp's quality factor for the lossy thumbnails (0 smallest to 100 best), not to be confused
// with the thumbnail's scale against the mini grid (thumbnailScale, 0.5, in thumbnail_raster.h).
inline constexpr float thumbnailWebPQuality = 45.0F;

// Why an encoder adapter returned no file.
enum class WebPFailure {
  badArguments,       // refused before libwebp was called
  firstPartition,     // lossy only: the macroblocks' modes outgrew VP8's 512 KiB first partition
  cancelled,          // the caller's cancel flag was raised
  outOfMemory,        // libwebp could not allocate
  badDimension,       // a side libwebp refuses (past 16383)
  partitionOverflow,  // a later partition outgrew its limit
  fileTooBig,         // the encoded file would pass 4 GiB
  failed,             // any other refusal of libwebp
};

// The adapter's message for `failure`: "<adapter>: " and "bad arguments", "partition 0 overflow",
// "cancelled", "out of memory", "bad dimension", "partition overflow", "file too big" or
// "failed".
Error webpFailureError(WebPFailure failure, std::string_view adapter = "webpEncodeRGBA");

// Adapter over libwebp's lossy encoder: the bytes WebPEncodeRGBA gives for the same arguments
// (default preset at `quality`, straight RGBA imported as WebPPictureImportRGBA does), as our own
// copy, but through the advanced interface so that a refusal says why, and with libwebp's own
// threads, which leave the bytes as they are; where its thread cannot start (a pids or memory
// limit), the encoding is made again on the caller's thread alone. Fails with firstPartition as
// soon as the macroblocks' segments prove that the first partition cannot fit
// (encode/first_partition_bound.h), instead of after libwebp's every retry: the same outcome,
// sooner. Fails with badArguments
// on an empty or short buffer, a non-positive side or stride, a stride shorter than a row or a
// negative quality; sides past int range fail as libwebp's refusals do, without being truncated.
// Correctness: tests/webp_encode_test.cpp; the early stop also tests/first_partition_bound_test.cpp
// and, on pictures too large for the suite, bench/lossy_overflow_check.
expected<std::vector<std::uint8_t>, WebPFailure> webpEncodeRGBA(
    std::span<const std::uint8_t> pixels, std::int64_t width, std::int64_t height,
    std::int64_t stride, float quality);

// Adapter over libwebp's lossless encoder, for the thumbnails lossy VP8 cannot hold. Every pixel
// decodes exactly as given, the colour under alpha 0 included. Stops with `cancelled` soon after
// `cancel` (if given) becomes true. Arguments are checked as for webpEncodeRGBA.
// Correctness: tests/webp_encode_test.cpp.
expected<std::vector<std::uint8_t>, WebPFailure> webpEncodeLosslessRGBA(
    std::span<const std::uint8_t> pixels, std::int64_t width, std::int64_t height,
    std::int64_t stride, const std::atomic<bool>* cancel = nullptr);

}  // namespace terrain
