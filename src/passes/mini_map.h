// The mini map: half resolution, water wins within each 2x2 block.
#pragma once

#include <cstdint>

namespace terrain {

// shrinkRowPair: mini row j from full rows 2j and 2j + 1, each mini tile a copy of one tile of the
// 2x2 block it covers: the block's first water tile in the order top-left, bottom-left, top-right,
// bottom-right, else its bottom-right (land) tile. The pipeline calls it from its last sweep
// (pipeline/finish_grids.h); the whole-grid form is tests/support/mini_map_grid.h.
//
// Reads:   top[0, 2 * miniWidth) and bottom[0, 2 * miniWidth); an odd last column is never read.
// Writes:  out[0, miniWidth), every byte a whole copy of its tile: water wins so that one-tile
//          channels and lakes survive the shrink, and nothing is recomputed, so flags and
//          magnitudes keep their full-resolution meaning.
// Pre:     `out` overlaps neither input row.
// Post:    as Writes; the input rows are untouched.
// Cost:    O(miniWidth) time; no memory.
// Correctness: tests/mini_map_test.cpp (against the literal tile-by-tile scan, every band count).
void shrinkRowPair(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* out,
                   std::int64_t miniWidth);

}  // namespace terrain
