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

// finishGrids: what createMiniMap, createMapThumbnail(mini, quality), packTerrain(grid) and
// packTerrain(mini) give, in that order, from one sweep over the full grid instead of four.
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
//          raster, as the separate passes.
// Correctness, and why any split gives the same bytes: each step of mini row j reads only bytes
//          that the separate passes would have read at that point: the shrink reads full rows
//          2j, 2j + 1 before they are packed, and no other mini row reads them; the raster row
//          reads mini row j after it is written and before it is packed, and sourceY never
//          decreases, so the raster rows of a band are the contiguous run whose sampled row lies
//          in it, each written by that band only. Every byte is packed once, by the band of its
//          mini row (the odd last row by the last band), and packing is a function of the byte
//          alone. Tests: tests/finish_grids_test.cpp
//          `FinishGrids.GivesWhatTheSeparatePassesGive` (random grids of odd and even sides, the
//          three results and the log lines against the four passes),
//          `FinishGrids.BandsGiveTheSerialResult` (every split on each pool); the passes' own:
//          tests/mini_map_test.cpp, tests/thumbnail_raster_test.cpp, tests/pack_terrain_test.cpp.
FinishedGrids finishGrids(TerrainGrid&& terrain, double quality, Split split = {});

}  // namespace terrain
