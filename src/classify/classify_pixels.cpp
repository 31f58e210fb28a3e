/*
 * Sweeps one row of byte pairs into tiles; the size of `tiles` alone sets the count.
 */
#include "classify/classify_pixels.h"

namespace terrain {

void classifyRow(std::span<const std::uint8_t> alphaBlue, std::span<std::uint8_t> tiles) {
  const std::size_t n = tiles.size();
  for (std::size_t i = 0; i < n; ++i)
    tiles[i] = classifyPixel(alphaBlue[2 * i], alphaBlue[2 * i + 1]);
}

}  // namespace terrain
