// The half-resolution grid: each mini tile is a copy of one tile of the 2x2 block it covers, the
// block's first water tile if it has one, else its bottom-right land tile. Water wins so that
// one-tile channels and lakes survive the shrink; nothing is recomputed, so flags and magnitudes
// keep their full-resolution meaning.
#include "terrain_pipeline.h"

namespace {

// The tile a full column-major scan that never overwrites water would leave behind: blocks are
// visited top-left, bottom-left, top-right, bottom-right.
const Terrain& blockSource(const Terrain& topLeft, const Terrain& bottomLeft,
                           const Terrain& topRight, const Terrain& bottomRight) {
  if (topLeft.Type == Water) return topLeft;
  if (bottomLeft.Type == Water) return bottomLeft;
  if (topRight.Type == Water) return topRight;
  return bottomRight;
}

}  // namespace

TerrainGrid createMiniMap(const TerrainGrid& tm) {
  const std::int64_t miniWidth = tm.width / 2;
  const std::int64_t miniHeight = tm.height / 2;
  TerrainGrid miniMap(miniWidth, miniHeight);

  // An odd last column or row belongs to no block and is never read.
  for (std::int64_t i = 0; i < miniWidth; ++i) {
    const auto left = tm[2 * i];
    const auto right = tm[2 * i + 1];
    auto out = miniMap[i];
    for (std::int64_t j = 0; j < miniHeight; ++j) {
      const auto top = static_cast<std::size_t>(2 * j);
      out[static_cast<std::size_t>(j)] =
          blockSource(left[top], left[top + 1], right[top], right[top + 1]);
    }
  }
  return miniMap;
}
