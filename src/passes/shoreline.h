// Shorelines and each water tile's distance, in steps through water, to the nearest shore.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "passes/tile_index.h"
#include "terrain_pipeline.h"

struct ShorelineScan {
  std::vector<TileIndex> waters;  // grid indices of water tiles touching land, in scan order
  std::int64_t waterCount = 0;    // all water tiles: bounds the distance pass's queue
};

// Sets Shoreline on every tile with a 4-neighbour of the other kind (never clears it) and
// returns the water tiles among them.
ShorelineScan markShorelines(TerrainGrid& terrain);

// Breadth-first from all shore waters at once: each reachable water tile's Magnitude becomes
// its distance through water from the nearest of them. Land is untouched.
void measureDistToLand(ShorelineScan shore, TerrainGrid& terrain);

// The same two passes with positions as Coord.
std::vector<Coord> processShore(TerrainGrid& terrain);
void processDistToLand(std::span<const Coord> shorelineWaters, TerrainGrid& terrain);
