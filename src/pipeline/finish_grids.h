// The end of a map's pipeline in one sweep: the mini grid, the thumbnail raster and both packed
// grids, each row handled while it is in cache.
#pragma once

#include "core/band_pool.h"
#include "core/byte_buffer.h"
#include "grid/terrain_grid.h"
#include "terrain_gen.h"

namespace terrain {

struct FinishedGrids {
  ByteBuffer Map;      // the full grid, packed in place
  ByteBuffer MiniMap;  // the mini grid, packed in place
  ThumbnailRaster Thumb;
};

// finishGrids: what the mini map (shrinkRowPair on every row pair), createMapThumbnail(mini,
// quality), packTerrain(grid) and packTerrain(mini) give, in that order, from one sweep over the
// full grid instead of four.
//
// Reads:   every tile byte of the full grid once, and each mini row just written, while they are
//          in cache.
// Writes:  a new mini grid and a new raster, and every byte of both grids packed in place, by
//          the row functions of the separate passes: mini row j by shrinkRowPair from full rows
//          2j and 2j + 1; each raster row whose sampled row is j by renderThumbnailRow from mini
//          row j; then full rows 2j, 2j + 1 and mini row j by packTiles; an odd last full row by
//          packTiles alone. Both grids are then handed over by sealPackedGrid (full, then mini).
// Pre:     both sides of `terrain` at least 2 (so the mini grid has a tile); `terrain` is given
//          up and left empty.
// Post:    the three results byte for byte those of the four passes in the pipeline's order; the
//          log lines theirs too: "Creating thumbnail", then the full grid's "Binary data (bits)"
//          line, then the mini grid's.
// Cost:    O(N) time, one sweep by bands of mini rows on the cores (`split`): the full grid read
//          and written once, where the separate passes read it twice, and the mini grid written
//          and read while in cache, where they read it twice more. Memory: the mini grid and the
//          raster, as the separate passes. Why any split gives the same bytes: docs/banding.md.
// Correctness: tests/finish_grids_test.cpp `FinishGrids.GivesWhatTheSeparatePassesGive`
//          (against the four passes, every split).
FinishedGrids finishGrids(TerrainGrid&& terrain, double quality, Split split = {});

}  // namespace terrain
