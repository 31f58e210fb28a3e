// The water pass: small lakes become land, the largest body is the ocean, then shorelines and
// distances (passes/shoreline.h).
#pragma once

#include "grid/terrain_grid.h"

namespace terrain {

// Water bodies other than the ocean with fewer tiles than this become land.
inline constexpr int minLakeSize = 200;

// Ends with processShore and processDistToLand when the grid holds water.
void processWater(TerrainGrid& terrain, bool removeSmall);

}  // namespace terrain
