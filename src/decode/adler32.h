// Adler-32 of the inflated image data, for the zlib trailer.
#pragma once

#include <cstdint>
#include <span>

namespace terrain::detail {

// Continues `adler` (1 for an empty message) over `bytes`.
std::uint32_t updateAdler32(std::uint32_t adler, std::span<const std::uint8_t> bytes);

}  // namespace terrain::detail
