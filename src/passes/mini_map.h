// The mini map: half resolution, water wins within each 2x2 block.
#pragma once

#include "core/band_pool.h"
#include "grid/terrain_grid.h"

namespace terrain {

// createMiniMap: the half-resolution grid, each tile a copy of one tile of the 2x2 block it
// covers: the block's first water tile in the order top-left, bottom-left, top-right,
// bottom-right, else its bottom-right (land) tile.
//
// Reads:   every byte of the first 2 * (width / 2) columns and 2 * (height / 2) rows of `grid`; an
//          odd last column or row is never read.
// Writes:  a new grid of width / 2 x height / 2 tiles; `grid` is untouched.
// Pre:     none on the bytes; sides under 2 give an empty mini grid.
// Post:    every mini byte is a whole copy of that tile. Water wins so that one-tile channels and
//          lakes survive the shrink; nothing is recomputed, so flags and magnitudes keep their
//          full-resolution meaning.
// Cost:    O(N) time, one sweep reading two rows per mini row, by bands of mini rows on the cores
//          (`split`). Memory: the mini grid (N / 4 bytes and the header room).
// Bands:   the result is the serial one: a mini row is written by one band only, from full rows
//          that no one writes during the call.
// Correctness: tests/mini_map_test.cpp
//          `MiniMap.MatchesTheTileByTileScanAndLeavesTheGridAlone` (random bytes against the
//          literal scan), `MiniMap.BlockCopiesFirstWaterTileElseBottomRight` (the copied
//          tile in each position of the block), `MiniMap.OddLastColumnAndRowAreIgnored`,
//          `MiniMap.BandsGiveTheSerialResult` (the literal scan, every band count).
TerrainGrid createMiniMap(const TerrainGrid& grid, Split split = {});

// shrinkRowPair: createMiniMap's step for one mini row, for sweeps that also do other work on the
// rows while they are in cache (pipeline/finish_grids.h).
//
// Reads:   top[0, 2 * miniWidth) and bottom[0, 2 * miniWidth): the full rows 2j and 2j + 1.
// Writes:  out[0, miniWidth), mini row j, each tile chosen as createMiniMap's.
// Pre:     `out` overlaps neither input row.
// Cost:    O(miniWidth) time; no memory.
void shrinkRowPair(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* out,
                   std::int64_t miniWidth);

}  // namespace terrain
