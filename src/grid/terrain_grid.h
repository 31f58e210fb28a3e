// The working form of one map: one tile byte (grid/tile.h) per pixel, row after row, from
// classification to packing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/byte_buffer.h"
#include "grid/tile.h"

namespace terrain {

// Room kept in front of the tiles for the packed format's header, so that the full grid becomes
// its own packed buffer without a copy.
inline constexpr std::int64_t packedHeaderBytes = 4;

// `width` x `height` tile bytes, row after row (the order in which images decode and packed grids
// are written), behind packedHeaderBytes of header room. Indices are 64-bit: 65535 x 65535 tiles
// do not fit 32 bits.
struct TerrainGrid {
  std::int64_t width = 0;
  std::int64_t height = 0;
  ByteBuffer bytes;

  TerrainGrid() = default;
  // Tiles left unwritten: their pages cost nothing until a row is stored.
  static TerrainGrid uninitialised(std::int64_t columns, std::int64_t rows) {
    TerrainGrid grid;
    grid.width = columns;
    grid.height = rows;
    grid.bytes =
        ByteBuffer::uninitialised(static_cast<std::size_t>(packedHeaderBytes + columns * rows));
    return grid;
  }

  // All tile bytes, row after row.
  std::span<std::uint8_t> tiles() {
    return {bytes.data() + packedHeaderBytes, static_cast<std::size_t>(width * height)};
  }
  std::span<const std::uint8_t> tiles() const {
    return {bytes.data() + packedHeaderBytes, static_cast<std::size_t>(width * height)};
  }
  std::uint8_t* row(std::int64_t y) { return bytes.data() + packedHeaderBytes + y * width; }
  const std::uint8_t* row(std::int64_t y) const {
    return bytes.data() + packedHeaderBytes + y * width;
  }
};

}  // namespace terrain
