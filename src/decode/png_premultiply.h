// The premultiplied blue byte: the high byte of floor(B * A / 65535) on straight 16-bit samples.
#pragma once

#include <cstdint>

namespace terrain::detail {

inline std::uint8_t premultipliedBlue16(std::uint32_t blue, std::uint32_t alpha) {
  // B * A <= 65535^2 fits in 32 bits.
  return static_cast<std::uint8_t>((blue * alpha / 65535U) >> 8);
}

// The same for 8-bit samples widened by 257: (257b)(257a)/65535 = 257ab/255, and taking the high
// byte of its floor is dividing by 255 * 256 at once.
inline std::uint8_t premultipliedBlue8(std::uint32_t blue, std::uint32_t alpha) {
  return static_cast<std::uint8_t>(blue * alpha * 257U / 65280U);
}

}  // namespace terrain::detail
