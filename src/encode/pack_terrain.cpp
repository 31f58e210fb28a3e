#include "encode/pack_terrain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "core/invariant.h"
#include "core/logger.h"
#include "core/row_bands.h"

namespace terrain {

namespace {

constexpr std::uint8_t landBit = 0x80;
constexpr std::uint8_t shorelineBit = 0x40;
constexpr std::uint8_t oceanBit = 0x20;
constexpr double maxMagnitudeCode = 31;

// Land keeps its elevation rounded up; water distances are halved (rounded up) to fit five bits.
std::uint8_t magnitudeCode(const Terrain& tile) {
  const double scaled = tile.Type == Land ? tile.Magnitude : tile.Magnitude / 2;
  return static_cast<std::uint8_t>(std::min(std::ceil(scaled), maxMagnitudeCode));
}

std::uint8_t packTile(const Terrain& tile) {
  std::uint8_t packed = 0;
  if (tile.Type == Land) packed |= landBit;
  if (tile.Shoreline) packed |= shorelineBit;
  if (tile.Ocean) packed |= oceanBit;
  return static_cast<std::uint8_t>(packed | magnitudeCode(tile));
}

// The packed byte of every tile byte, worked out once from the tile it reads as.
const std::array<std::uint8_t, 256>& packedByTile() {
  static const std::array<std::uint8_t, 256> table = [] {
    std::array<std::uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b)
      t[static_cast<std::size_t>(b)] = packTile(terrainFromTile(static_cast<std::uint8_t>(b)));
    return t;
  }();
  return table;
}

// The grid's tile bytes, after checking that its buffer is the header room and the tiles (a grid
// without a buffer has no tiles).
std::span<std::uint8_t> checkedTiles(TerrainGrid& grid) {
  if (grid.bytes.empty() && grid.width * grid.height == 0) return {};
  requireInvariant(
      grid.bytes.size() == static_cast<std::size_t>(packedHeaderBytes + grid.width * grid.height),
      "a grid's bytes are its header room and its tiles");
  return grid.tiles();
}

}  // namespace

void packTiles(std::span<std::uint8_t> tiles) {
  const std::array<std::uint8_t, 256>& table = packedByTile();
  std::transform(tiles.begin(), tiles.end(), tiles.begin(), [&table](std::uint8_t b) { return table[b]; });
}

// The grid already has the format's layout (header room, then rows): each tile byte is replaced
// by its packed byte where it stands.
ByteBuffer packTerrain(TerrainGrid&& terrain, Split split) {
  const std::span<std::uint8_t> tiles = checkedTiles(terrain);
  forEachBand(
      split, static_cast<std::int64_t>(tiles.size()), 1, [&](std::int64_t begin, std::int64_t end) {
        packTiles(
            tiles.subspan(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
      });
  return sealPackedGrid(std::move(terrain));
}

ByteBuffer sealPackedGrid(TerrainGrid&& packed) {
  (void)checkedTiles(packed);
  const std::int64_t width = packed.width;
  const std::int64_t height = packed.height;
  ByteBuffer packedData = std::move(packed.bytes);
  packed = TerrainGrid();
  if (packedData.empty()) packedData = ByteBuffer::uninitialised(packedHeaderBytes);  // no tiles
  packedData[0] = static_cast<std::uint8_t>(width & 0xFF);
  packedData[1] = static_cast<std::uint8_t>((width >> 8) & 0xFF);
  packedData[2] = static_cast<std::uint8_t>(height & 0xFF);
  packedData[3] = static_cast<std::uint8_t>((height >> 8) & 0xFF);
  logBinaryAsBits(packedData, 8);
  return packedData;
}

void logBinaryAsBits(std::span<const std::uint8_t> data, std::int64_t length) {
  const auto n = std::min<std::int64_t>(static_cast<std::int64_t>(data.size()), length);
  std::string bits;
  for (std::int64_t i = 0; i < n; ++i)
    bits += fmt::format("{:08b} ", data[static_cast<std::size_t>(i)]);
  logf("Binary data (bits): {}", bits);
}

}  // namespace terrain
