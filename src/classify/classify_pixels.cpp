#include "classify/classify_pixels.h"

#include <algorithm>

void classifyRow(std::span<const std::uint8_t> alphaBlue, std::span<std::uint8_t> codes) {
  const std::size_t n = codes.size();
  for (std::size_t i = 0; i < n; ++i)
    codes[i] = classifyPixel(alphaBlue[2 * i], alphaBlue[2 * i + 1]);
}

TerrainGrid buildTerrainGrid(const std::uint8_t* codes, std::int64_t width, std::int64_t height) {
  TerrainGrid grid(width, height);
  // Transpose in bands of columns: each pass reads one short run of every row and writes a band
  // of columns sequentially. Walking a single column through row-major codes would touch a new
  // page for every tile.
  constexpr std::int64_t band = 32;
  for (std::int64_t x0 = 0; x0 < width; x0 += band) {
    const std::int64_t x1 = std::min(width, x0 + band);
    for (std::int64_t y = 0; y < height; ++y) {
      const std::uint8_t* row = codes + y * width;
      for (std::int64_t x = x0; x < x1; ++x)
        grid.tiles[static_cast<std::size_t>(x * height + y)] = tileFromCode(row[x]);
    }
  }
  return grid;
}
