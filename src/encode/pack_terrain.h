// The packed terrain format: 4-byte header (width, height as u16 LE), then one byte per tile, row
// by row: bit 7 land, bit 6 shoreline, bit 5 ocean, bits 0-4 the magnitude code.
#pragma once

#include <cstdint>
#include <span>

#include "core/byte_buffer.h"
#include "grid/terrain_grid.h"

namespace terrain {

// Both log the first eight bytes. The first packs a copy; the second packs the grid's own bytes in
// place and hands them over, leaving the grid empty.
ByteBuffer packTerrain(const TerrainGrid& terrain);
ByteBuffer packTerrain(TerrainGrid&& terrain);

void logBinaryAsBits(std::span<const std::uint8_t> data, std::int64_t length);

}  // namespace terrain
