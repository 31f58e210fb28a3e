// Shorelines and each water tile's distance, in steps through water, to the nearest shore.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/huge_pages.h"
#include "passes/region_cells.h"
#include "passes/tile_index.h"
#include "terrain_pipeline.h"

// Sets Shoreline on every tile with a 4-neighbour of the other kind (never clears it) and
// returns the grid indices of the water tiles among them, in scan order.
HugePageVector<TileIndex> markShorelines(TerrainGrid& terrain);

// Sets every water tile's Magnitude to its distance in steps through water from the nearest
// tile of `shorelineWaters`, which must be what markShorelines returned for this grid: the pass
// relies on it being every water tile that touches land. Land is untouched; without land no tile
// changes.
void measureDistToLand(std::span<const TileIndex> shorelineWaters, TerrainGrid& terrain);

// Both passes, as markShorelines and measureDistToLand would run them on the grid once the scan's
// marks are applied, but worked out on the scan's cells, whose kinds must already be final; then
// one sweep over the grid writes the scan's marks (a removed tile takes its cell's kind with
// Magnitude 0, an ocean tile gets Ocean), Shoreline and the water Magnitudes. Logs both passes'
// lines. The grid is read and written once, where the separate passes walk it four times.
void annotateFromCells(const RegionCells& rc, TerrainGrid& terrain);

// The same two passes with positions as Coord. processDistToLand takes any list of seeds and
// measures from those, breadth-first, as the distance pass is defined.
std::vector<Coord> processShore(TerrainGrid& terrain);
void processDistToLand(std::span<const Coord> shorelineWaters, TerrainGrid& terrain);
