// Encoding the thumbnail raster as WebP.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/error.h"

namespace terrain {

inline constexpr float thumbnailWebPQuality = 45.0F;

// Adapter over libwebp's simple RGBA encoder; returns our own copy of the encoded file. Fails
// with "webpEncodeRGBA: bad arguments" on an empty or short buffer, a non-positive side or
// stride, a stride shorter than a row or a negative quality, and with "webpEncodeRGBA: failed"
// where libwebp refuses (sides past int range included).
// Correctness: tests/webp_thumbnail_test.cpp `WebPEncodeRGBA.ChecksItsArguments`,
// `WebPEncodeRGBA.SizesBeyondIntRangeFailWithoutWrapping`, and
// `WebPThumbnailTest.FileDecodesToTheRasterWithExactAlpha` (decoded back with libwebp).
expected<std::vector<std::uint8_t>, Error> webpEncodeRGBA(std::span<const std::uint8_t> pixels,
                                                          std::int64_t width, std::int64_t height,
                                                          std::int64_t stride, float quality);

}  // namespace terrain
