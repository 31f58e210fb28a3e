// The 4-neighbourhood of a tile and the breadth-first flood fill of one connected region.
#pragma once

#include <cstdint>
#include <vector>

#include "passes/visited_set.h"
#include "terrain_pipeline.h"

// In-grid neighbours of (x, y) in the order left, right, above, below.
std::vector<Coord> getNeighborCoords(std::int64_t x, std::int64_t y, const TerrainGrid& terrain);

// Copies of the tiles at getNeighborCoords(x, y), in the same order.
std::vector<Terrain> getNeighbors(std::int64_t x, std::int64_t y, const TerrainGrid& terrain);

// The connected region of (x, y)'s kind that contains it, in breadth-first order (neighbours
// taken left, right, above, below), skipping positions already in `visited`. Adds the region and
// every tile of the other kind bordering it to `visited`. Empty when (x, y) is already visited.
std::vector<Coord> getArea(std::int64_t x, std::int64_t y, const TerrainGrid& terrain,
                           VisitedSet& visited);
