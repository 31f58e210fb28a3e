// Encoding the thumbnail raster as WebP.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/error.h"

namespace terrain {

inline constexpr float thumbnailWebPQuality = 45.0F;

// Adapter over libwebp's simple RGBA encoder; returns our own copy of the encoded file.
expected<std::vector<std::uint8_t>, Error> webpEncodeRGBA(std::span<const std::uint8_t> pixels,
                                                          std::int64_t width, std::int64_t height,
                                                          std::int64_t stride, float quality);

}  // namespace terrain
