/*
 * Halves a terrain grid into a mini grid, samples a thumbnail from that and packs both grids over
 * their own bytes. The work runs in bands of mini rows, so a pair of full rows never straddles two
 * bands. Within a row the order is fixed: shrink, render, then pack, since packing overwrites the
 * tiles the earlier steps read.
 */
#include "pipeline/finish_grids.h"

#include <algorithm>
#include <span>
#include <utility>

#include "core/invariant.h"
#include "core/row_bands.h"
#include "encode/pack_terrain.h"
#include "encode/thumbnail_raster.h"
#include "passes/mini_map.h"

namespace terrain {

FinishedGrids finishGrids(TerrainGrid&& terrain, double quality, Split split) {
  requireInvariant(terrain.width >= 2 && terrain.height >= 2,
                   "a grid to finish has a mini grid of at least one tile");
  const std::int64_t width = terrain.width;
  const std::int64_t miniWidth = width / 2;
  const std::int64_t miniHeight = terrain.height / 2;
  TerrainGrid mini = TerrainGrid::uninitialised(miniWidth, miniHeight);
  ThumbnailSampling sampling;
  ThumbnailRaster thumb = startThumbnail(mini, quality, sampling);
  const auto& sourceY = sampling.sourceY;

  RowBands(split, miniHeight, 2 * width).forEach([&](std::int64_t, RowRange rows) {
    const std::int64_t j0 = rows.begin;
    const std::int64_t j1 = rows.end;
    // Finds the band's first raster row by binary search, so sourceY must be ascending. With
    // sourceY {0, 2, 2, 5} and j0 = 2, y starts at 1.
    auto y = static_cast<std::size_t>(std::lower_bound(sourceY.begin(), sourceY.end(), j0) - sourceY.begin());
    for (std::int64_t j = j0; j < j1; ++j) {
      std::uint8_t* fullRows = terrain.row(2 * j);
      std::uint8_t* miniRow = mini.row(j);
      shrinkRowPair(fullRows, terrain.row(2 * j + 1), miniRow, miniWidth);
      // One mini row may feed several raster rows or none: in that example j = 2 renders rows 1
      // and 2, and j = 3 renders nothing.
      for (; y < sourceY.size() && sourceY[y] == j; ++y) {
        renderThumbnailRow(miniRow, sampling.sourceX,
                           thumb.pixels.data() + 4 * thumb.width * static_cast<std::int64_t>(y));
      }
      packTiles({fullRows, static_cast<std::size_t>(2 * width)});
      packTiles({miniRow, static_cast<std::size_t>(miniWidth)});
    }
    // An odd last row belongs to no mini row.
    if (j1 == miniHeight && terrain.height % 2 == 1)
      packTiles({terrain.row(terrain.height - 1), static_cast<std::size_t>(width)});
  });

  FinishedGrids finished;
  finished.Map = sealPackedGrid(std::move(terrain));
  finished.MiniMap = sealPackedGrid(std::move(mini));
  finished.Thumb = std::move(thumb);
  return finished;
}

}  // namespace terrain
