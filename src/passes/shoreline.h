// Shorelines, and each water tile's distance to land.
#pragma once

#include "grid/terrain_grid.h"

namespace terrain {

void processShore(TerrainGrid& terrain);
void processDistToLand(TerrainGrid& terrain);

}  // namespace terrain
