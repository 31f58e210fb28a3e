#include "passes/region_cells.h"

RegionCells makeRegionCells(const TerrainGrid& terrain) {
  RegionCells rc;
  rc.width = terrain.width;
  rc.height = terrain.height;
  rc.stride = terrain.height + 2;
  requireIndexable((terrain.width + 2) * rc.stride);
  rc.cells.assign(static_cast<std::size_t>((terrain.width + 2) * rc.stride), cellbits::border);
  const Terrain* tile = terrain.tiles.data();
  for (std::int64_t x = 0; x < terrain.width; ++x) {
    std::uint8_t* column = rc.cells.data() + rc.at(x, 0);
    for (std::int64_t y = 0; y < terrain.height; ++y, ++tile) {
      const bool water = tile->Type == Water;
      column[y] = water ? cellbits::water : cellbits::land;
      rc.waterCount += water;
    }
  }
  rc.landCount = terrain.width * terrain.height - rc.waterCount;
  return rc;
}

namespace {

// Breadth-first over cells equal to `match`, rewriting each to `match | bits` as it is queued.
void fill(RegionCells& rc, TileIndex start, std::uint8_t bits, std::vector<TileIndex>& queue) {
  std::uint8_t* cells = rc.cells.data();
  const std::uint8_t match = cells[start];
  const std::uint8_t marked = static_cast<std::uint8_t>(match | bits);
  const auto stride = static_cast<TileIndex>(rc.stride);
  queue.clear();
  queue.push_back(start);
  cells[start] = marked;
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const TileIndex p = queue[next];
    for (const TileIndex n : {p - stride, p + stride, p - 1, p + 1}) {
      if (cells[n] == match) {
        cells[n] = marked;
        queue.push_back(n);
      }
    }
  }
}

}  // namespace

void fillRegion(RegionCells& rc, TileIndex start, std::vector<TileIndex>& region) {
  fill(rc, start, cellbits::visited, region);
}

void markRegion(RegionCells& rc, TileIndex start, std::uint8_t bits,
                std::vector<TileIndex>& queue) {
  fill(rc, start, bits, queue);
}

void applyMarks(const RegionCells& rc, TerrainGrid& terrain) {
  Terrain* tile = terrain.tiles.data();
  for (std::int64_t x = 0; x < rc.width; ++x) {
    const std::uint8_t* column = rc.cells.data() + rc.at(x, 0);
    for (std::int64_t y = 0; y < rc.height; ++y, ++tile) {
      const std::uint8_t c = column[y];
      if (c & cellbits::removed) {
        tile->Type = (c & cellbits::kindMask) == cellbits::water ? Land : Water;
        tile->Magnitude = 0;
      }
      if (c & cellbits::ocean) tile->Ocean = true;
    }
  }
}
