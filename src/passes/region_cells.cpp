/*
 * Turns the grid into bordered byte cells, gathers connected regions from them as column runs, and
 * carries changed kinds back. The spans fillRegion records are what the later functions walk;
 * applyRemoval reads the new kind from the cells, so removeRegion must run first.
 */
#include "passes/region_cells.h"

#include <algorithm>

RegionCells makeRegionCells(const TerrainGrid& terrain) {
  RegionCells rc;
  rc.width = terrain.width;
  rc.height = terrain.height;
  rc.stride = terrain.height + 2;
  requireIndexable((terrain.width + 2) * rc.stride);
  rc.cells.assign(static_cast<std::size_t>((terrain.width + 2) * rc.stride), cellbits::border);
  // This pointer runs on through the grid's back-to-back columns, while each cell column is
  // located anew to step over the border cells.
  const Terrain* tile = terrain.tiles.data();
  for (std::int64_t x = 0; x < terrain.width; ++x) {
    std::uint8_t* column = rc.cells.data() + rc.at(x, 0);
    for (std::int64_t y = 0; y < terrain.height; ++y, ++tile) {
      column[y] = tile->Type == Water ? cellbits::water : cellbits::land;
    }
  }
  return rc;
}

void fillRegion(RegionCells& rc, TileIndex start, Region& region, std::vector<TileIndex>& pending) {
  std::uint8_t* cells = rc.cells.data();
  const std::uint8_t match = cells[start];
  // A taken cell must stop matching, so start has to be unvisited: otherwise marked equals match
  // and cells could be queued without end.
  const auto marked = static_cast<std::uint8_t>(match | cellbits::visited);
  const auto stride = static_cast<TileIndex>(rc.stride);
  region.spans.clear();
  region.tiles = 0;
  pending.clear();
  pending.push_back(start);
  while (!pending.empty()) {
    const TileIndex p = pending.back();
    pending.pop_back();
    if (cells[p] != match) continue;  // taken by a run found since it was queued
    // The border cells never match, so the run stops at the grid's edge by itself.
    TileIndex top = p;
    TileIndex bottom = p;
    while (cells[top - 1] == match) --top;
    while (cells[bottom + 1] == match) ++bottom;
    const TileIndex count = bottom - top + 1;
    std::fill(cells + top, cells + bottom + 1, marked);
    region.spans.push_back({top, count});
    region.tiles += count;
    // One pending cell per run of matching cells beside this one, in both neighbour columns.
    for (const TileIndex first : {top - stride, top + stride}) {
      // If five cells lie beside the run and those at offsets 0, 1, 3 and 4 match, first and first
      // + 3 are queued.
      bool inRun = false;
      for (TileIndex q = first; q < first + count; ++q) {
        const bool matches = cells[q] == match;
        if (matches && !inRun) pending.push_back(q);
        inRun = matches;
      }
    }
  }
}

void markRegion(RegionCells& rc, const Region& region, std::uint8_t bits) {
  std::uint8_t* cells = rc.cells.data();
  for (const Span span : region.spans) {
    for (TileIndex i = span.first; i < span.first + span.count; ++i) cells[i] |= bits;
  }
}

void removeRegion(RegionCells& rc, const Region& region) {
  std::uint8_t* cells = rc.cells.data();
  for (const Span span : region.spans) {
    for (TileIndex i = span.first; i < span.first + span.count; ++i) {
      // A visited water cell goes from 3 to 6: land, still visited, now removed. A second call
      // would flip the kind back.
      cells[i] = static_cast<std::uint8_t>((cells[i] ^ cellbits::kindMask) | cellbits::removed);
    }
  }
}

void applyRemoval(const RegionCells& rc, const Region& region, TerrainGrid& terrain) {
  for (const Span span : region.spans) {
    // A span stays in one column, so one conversion serves it: at height 4 the stride is 6, and
    // cell 15 is x 1, y 2.
    const Coord top = rc.coordOf(span.first);
    const TerrainType kind =
        (rc.cells[span.first] & cellbits::kindMask) == cellbits::water ? Water : Land;
    Terrain* tile = terrain.tiles.data() + terrain.index(top.X, top.Y);
    for (TileIndex k = 0; k < span.count; ++k, ++tile) {
      tile->Type = kind;
      tile->Magnitude = 0;
    }
  }
}
