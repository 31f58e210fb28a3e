// The thumbnail raster: the grid point-sampled and coloured by a fixed palette.
#pragma once

#include <cstdint>

#include "grid/terrain_grid.h"
#include "terrain_gen.h"

namespace terrain {

struct RGBA {
  std::uint8_t R = 0;
  std::uint8_t G = 0;
  std::uint8_t B = 0;
  std::uint8_t A = 0;
  friend bool operator==(RGBA, RGBA) = default;
};

// Samples the tile at floor(i / quality) for every raster pixel i, along both axes.
ThumbnailRaster createMapThumbnail(const TerrainGrid& terrain, double quality);
RGBA getThumbnailColor(Terrain t);

}  // namespace terrain
