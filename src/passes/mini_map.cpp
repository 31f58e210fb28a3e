// createMiniMap: the half-resolution grid. Each mini tile is a copy of one tile of the 2x2 block it
// covers: the block's first water tile in the order top-left, bottom-left, top-right,
// bottom-right, else its bottom-right land tile. Water wins so that one-tile channels and lakes
// survive the shrink; nothing is recomputed, so flags and magnitudes keep their full-resolution
// meaning. Reads two full rows per mini row; an odd last column or row is never read.
#include "passes/mini_map.h"

namespace terrain {

namespace {

bool isWater(std::uint8_t b) {
  return (b & tilebits::land) == 0;
}

}  // namespace

TerrainGrid createMiniMap(const TerrainGrid& tm) {
  const std::int64_t miniWidth = tm.width / 2;
  const std::int64_t miniHeight = tm.height / 2;
  TerrainGrid miniMap = TerrainGrid::uninitialised(miniWidth, miniHeight);
  for (std::int64_t j = 0; j < miniHeight; ++j) {
    const std::uint8_t* top = tm.row(2 * j);
    const std::uint8_t* bottom = tm.row(2 * j + 1);
    std::uint8_t* out = miniMap.row(j);
    for (std::int64_t i = 0; i < miniWidth; ++i) {
      const std::uint8_t topLeft = top[2 * i];
      const std::uint8_t bottomLeft = bottom[2 * i];
      const std::uint8_t topRight = top[2 * i + 1];
      const std::uint8_t bottomRight = bottom[2 * i + 1];
      out[i] = isWater(topLeft)      ? topLeft
               : isWater(bottomLeft) ? bottomLeft
               : isWater(topRight)   ? topRight
                                     : bottomRight;
    }
  }
  return miniMap;
}

}  // namespace terrain
