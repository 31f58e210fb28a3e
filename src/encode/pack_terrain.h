// The packed terrain format: 4-byte header (width, height as u16 LE), then one byte per tile, row
// by row: bit 7 land, bit 6 shoreline, bit 5 ocean, bits 0-4 the magnitude code.
#pragma once

#include <cstdint>
#include <span>

#include "core/band_pool.h"
#include "core/byte_buffer.h"
#include "grid/terrain_grid.h"

namespace terrain {

// packTerrain: the grid in the packed terrain format, made in place from the grid's own bytes,
// which it hands over, leaving the grid empty. The batch packs through finishGrids' sweep (the
// row steps below); this whole-grid form is that sweep's oracle in the tests and benchmarks.
//
// Reads:   every tile byte, as the record it stands for (grid/tile.h).
// Writes:  the header room: width, height as u16 LE; each tile byte replaced by its packed byte:
//          bit 7 land, bit 6 shoreline (land's flag, or water at step 1), bit 5 ocean, bits 0-4
//          land's elevation rounded up, or water's distance halved and rounded up, at most 31.
// Pre:     both sides at most 65535 (the header holds 16 bits each); the pipeline checks them.
// Post:    4 + width * height bytes; logs "Binary data (bits): " and up to the first eight bytes,
//          header included.
// Cost:    O(N) time, one sweep through a 256-entry table built once, by bands of bytes on the
//          cores (`split`). Memory: none beyond the grid.
// Bands:   the result is the serial one: each byte is replaced by a function of itself alone, and
//          each byte lies in one band; the log line follows the last band.
// Correctness: tests/pack_terrain_test.cpp (every rounding edge and the cap, bands against serial).
ByteBuffer packTerrain(TerrainGrid&& terrain, Split split = {});

// packTerrain in two steps, for sweeps that pack rows while they are in cache
// (pipeline/finish_grids.h); packTerrain is packTiles over bands of the tiles, then
// sealPackedGrid.
//
// packTiles: each byte of `tiles` replaced by its packed byte, as packTerrain replaces it.
// Reads:   every byte of `tiles`, as the tile byte it is.
// Writes:  every byte of `tiles`, its packed byte (the same 256-entry table as packTerrain's).
// Pre:     no byte of `tiles` packed already (packing is not idempotent).
// Cost:    O(size) time; no memory.
void packTiles(std::span<std::uint8_t> tiles);

// sealPackedGrid: the grid's bytes handed over with the header filled in, leaving the grid empty.
// Writes:  the header room only; the tiles are taken as they are.
// Pre:     every tile already replaced by packTiles; the grid's bytes are its header room and its
//          tiles (checked).
// Post:    as packTerrain's, log line included.
ByteBuffer sealPackedGrid(TerrainGrid&& packed);

// Logs "Binary data (bits): " and the first `length` bytes of `data` in binary.

void logBinaryAsBits(std::span<const std::uint8_t> data, std::int64_t length);

}  // namespace terrain
