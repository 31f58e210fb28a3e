// The thumbnail file: the raster encoded as lossy WebP and written whole.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "terrain_pipeline.h"

inline constexpr float thumbnailWebPQuality = 45.0F;

// Encodes and writes `thumb` to `outputPath`. A failed write comes back as the file system's own
// error, without a phrase of this step.
std::expected<void, Error> saveThumbAsWebP(const ThumbData& thumb, const std::string& outputPath);

// Adapter over libwebp's simple RGBA encoder; returns our own copy of the encoded file.
std::expected<std::vector<std::uint8_t>, Error> webpEncodeRGBA(std::span<const std::uint8_t> pixels,
                                                               std::int64_t width,
                                                               std::int64_t height,
                                                               std::int64_t stride, float quality);
