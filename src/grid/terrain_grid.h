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
  // Every tile the zero tile (land, elevation 0, no flags).
  TerrainGrid(std::int64_t columns, std::int64_t rows) : TerrainGrid(uninitialised(columns, rows)) {
    for (std::uint8_t& tile : tiles()) tile = tilebits::land;
  }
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
  std::uint8_t& at(std::int64_t x, std::int64_t y) { return row(y)[x]; }
  std::uint8_t at(std::int64_t x, std::int64_t y) const { return row(y)[x]; }

  // Tile [x][y] as the record it reads as.
  Terrain tile(std::int64_t x, std::int64_t y) const { return terrainFromTile(at(x, y)); }
  void setTile(std::int64_t x, std::int64_t y, Terrain t) { at(x, y) = tileFromTerrain(t); }
};

}  // namespace terrain
