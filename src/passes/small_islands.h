// Removing small islands: land bodies too small to keep become water.
#pragma once

#include "grid/terrain_grid.h"

namespace terrain {

// Land bodies of fewer tiles than this become water.
inline constexpr int minIslandSize = 30;

void removeSmallIslands(TerrainGrid& terrain, bool removeSmall);

}  // namespace terrain
