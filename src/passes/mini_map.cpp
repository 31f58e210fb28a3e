#include "passes/mini_map.h"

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
    out[i] = isWater(topLeft)      ? topLeft
             : isWater(bottomLeft) ? bottomLeft
             : isWater(topRight)   ? topRight
                                   : bottomRight;
  }
}

TerrainGrid createMiniMap(const TerrainGrid& grid, Split split) {
  const std::int64_t miniWidth = grid.width / 2;
  const std::int64_t miniHeight = grid.height / 2;
  TerrainGrid miniMap = TerrainGrid::uninitialised(miniWidth, miniHeight);
  forEachBand(split, miniHeight, 2 * grid.width, [&](std::int64_t j0, std::int64_t j1) {
    for (std::int64_t j = j0; j < j1; ++j)
      shrinkRowPair(grid.row(2 * j), grid.row(2 * j + 1), miniMap.row(j), miniWidth);
  });
  return miniMap;
}

}  // namespace terrain
