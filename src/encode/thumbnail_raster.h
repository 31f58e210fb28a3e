// The thumbnail raster: the grid point-sampled and coloured by a fixed palette.
#pragma once

#include <cstdint>
#include <vector>

#include "core/band_pool.h"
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

// The thumbnail's scale against the mini grid: the map's thumbnail is half the mini grid's size, a
// quarter of the source's. It is a factor of the sides, passed as createMapThumbnail's `quality`;
// the WebP encoder's own quality factor is another thing (thumbnailWebPQuality).
inline constexpr double thumbnailScale = 0.5;

// createMapThumbnail: the grid point-sampled at scale `quality`, each sample coloured by
// getThumbnailColor. Logs "Creating thumbnail". The batch renders through finishGrids' sweep (the
// row steps below); this whole-grid form is that sweep's oracle in the tests and benchmarks.
//
// Reads:   every byte of the sampled tiles, as the record it stands for: along each axis, raster
//          pixel i samples tile min(floor(i / quality), side - 1).
// Writes:  a new raster of max(1, floor(side * quality)) pixels a side, 8-bit RGBA with straight
//          alpha: 0 on water (which keeps its colour), 255 on land. The grid is untouched.
// Pre:     quality > 0; both sides of the grid at least 1.
// Post:    every raster pixel is getThumbnailColor of its sampled tile.
// Cost:    O(P) time for P raster pixels, one sweep through a 256-entry colour table built once,
//          by bands of raster rows on the cores (`split`). Memory: the raster (4 bytes a pixel) and
//          one sampled column index per raster column.
// Bands:   the result is the serial one: each raster row is written by one band only, from a
//          grid and tables that no one writes during the call.
// Correctness: tests/thumbnail_raster_test.cpp (sampling, alpha, the palette's edges, bands).
ThumbnailRaster createMapThumbnail(const TerrainGrid& terrain, double quality, Split split = {});

// createMapThumbnail in two steps, for sweeps that render raster rows while their grid rows are
// in cache (pipeline/finish_grids.h); createMapThumbnail is startThumbnail, then renderThumbnailRow
// for every raster row by bands.
//
// The tiles a raster samples: sourceX[i] the grid column of raster column i, sourceY[i] the grid
// row of raster row i. Both never decrease.
struct ThumbnailSampling {
  std::vector<std::int64_t> sourceX;
  std::vector<std::int64_t> sourceY;
};

// startThumbnail: the raster for `terrain` at `quality`, before any pixel is rendered.
// Reads:   the grid's sides only.
// Writes:  `sampling`; a new raster of createMapThumbnail's size, its pixels uninitialised. Logs
//          "Creating thumbnail".
// Pre:     as createMapThumbnail's.
// Cost:    O(raster width + height) time; memory the raster and the two index lists.
ThumbnailRaster startThumbnail(const TerrainGrid& terrain, double quality,
                               ThumbnailSampling& sampling);

// renderThumbnailRow: one raster row from the grid row it samples.
// Reads:   tiles[sourceX[i]] for every raster column i.
// Writes:  pixels[0, 4 * sourceX.size()), each pixel getThumbnailColor of its tile (through the
//          same 256-entry table as createMapThumbnail's).
// Cost:    O(raster width) time; no memory.
void renderThumbnailRow(const std::uint8_t* tiles, const std::vector<std::int64_t>& sourceX,
                        std::uint8_t* pixels);

// The fixed palette: land from green through tan to light grey as it rises, sand on its
// shoreline; water blue, lighter on the shoreline and darker with distance, always transparent.
// Lakes and the ocean look alike.
RGBA getThumbnailColor(Terrain t);

}  // namespace terrain
