#include <algorithm>
#include <cmath>
#include <string>

#include "core/logger.h"
#include "terrain_pipeline.h"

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

}  // namespace

HugePageVector<std::uint8_t> packTerrain(const TerrainGrid& terrain) {
  const std::int64_t width = terrain.width;
  const std::int64_t height = terrain.height;
  HugePageVector<std::uint8_t> packedData(static_cast<std::size_t>(4 + width * height));
  packedData[0] = static_cast<std::uint8_t>(width & 0xFF);
  packedData[1] = static_cast<std::uint8_t>((width >> 8) & 0xFF);
  packedData[2] = static_cast<std::uint8_t>(height & 0xFF);
  packedData[3] = static_cast<std::uint8_t>((height >> 8) & 0xFF);

  // The grid is column-major and the format row-major: walk the grid in memory order and scatter.
  // Down a column every tile lands a row further on; huge pages keep those rows few pages apart.
  std::uint8_t* tiles = packedData.data() + 4;
  for (std::int64_t x = 0; x < width; ++x) {
    const std::span<const Terrain> column = terrain[x];
    for (std::int64_t y = 0; y < height; ++y) tiles[x + width * y] = packTile(column[y]);
  }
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
