/*
 * Shrinks two full rows into one mini row, copying one whole tile byte per 2x2 block, chosen by
 * the land bit alone.
 */
#include "passes/mini_map.h"

#include "grid/terrain_grid.h"

namespace terrain {

namespace {

bool isWater(std::uint8_t b) {
  return (b & tilebits::land) == 0;
}

}  // namespace

void shrinkRowPair(const std::uint8_t* top, const std::uint8_t* bottom,
                   std::uint8_t* __restrict out, std::int64_t miniWidth) {
  for (std::int64_t i = 0; i < miniWidth; ++i) {
    const std::uint8_t topLeft = top[2 * i];
    const std::uint8_t bottomLeft = bottom[2 * i];
    const std::uint8_t topRight = top[2 * i + 1];
    const std::uint8_t bottomRight = bottom[2 * i + 1];
    // The bottom-right tile needs no test: it is taken once the other three are land, whether it
    // is water or land itself.
    out[i] = isWater(topLeft)      ? topLeft
             : isWater(bottomLeft) ? bottomLeft
             : isWater(topRight)   ? topRight
                                   : bottomRight;
  }
}

}  // namespace terrain
