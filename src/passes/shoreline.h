// Shorelines and each water tile's distance, in steps through water, to the nearest shore.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/huge_pages.h"
#include "passes/tile_index.h"
#include "terrain_pipeline.h"

// Sets Shoreline on every tile with a 4-neighbour of the other kind (never clears it) and
// returns the grid indices of the water tiles among them, in scan order.
HugePageVector<TileIndex> markShorelines(TerrainGrid& terrain);

// Sets every water tile's Magnitude to its distance in steps through water from the nearest
// tile of `shorelineWaters`, which must be what markShorelines returned for this grid: the pass
// relies on it being every water tile that touches land. Land is untouched; without land no tile
// changes. Works in place, with no memory beyond the grid.
void measureDistToLand(std::span<const TileIndex> shorelineWaters, TerrainGrid& terrain);

// The same two passes with positions as Coord. processDistToLand takes any list of seeds and
// measures from those, breadth-first, as the distance pass is defined.
std::vector<Coord> processShore(TerrainGrid& terrain);
void processDistToLand(std::span<const Coord> shorelineWaters, TerrainGrid& terrain);
