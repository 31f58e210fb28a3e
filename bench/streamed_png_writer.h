// Writes an 8-bit RGBA PNG of any size from rows produced one at a time: each row is filtered
// against the one before and fed to deflate, and the compressed stream leaves in IDAT chunks as
// it fills, so memory stays at a few rows whatever the image's size.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace large_map {

// `row(y, out)` fills row y (4 * width bytes). Returns the file's size, or 0 after printing why
// the file could not be written.
std::uint64_t writeStreamedPng(
    const std::string& path, std::uint32_t width, std::uint32_t height,
    const std::function<void(std::uint32_t, std::span<std::uint8_t>)>& row);

}  // namespace large_map
