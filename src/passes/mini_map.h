// The mini map: half resolution, water wins within each 2x2 block.
#pragma once

#include "grid/terrain_grid.h"

namespace terrain {

TerrainGrid createMiniMap(const TerrainGrid& tm);

}  // namespace terrain
