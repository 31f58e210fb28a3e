// WebP files decoded back with libwebp, and thumbnail rasters to encode, for the WebP and
// thumbnail file tests.
#pragma once

#include <webp/decode.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "encode/thumbnail_raster.h"
#include "grid/terrain_grid.h"
#include "support/grid_tiles.h"
#include "support/log_capture.h"

namespace terrain::test_support {

struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

inline std::optional<Decoded> decodeWebP(std::span<const std::uint8_t> bytes) {
  Decoded out;
  std::uint8_t* pixels = WebPDecodeRGBA(bytes.data(), bytes.size(), &out.width, &out.height);
  if (pixels == nullptr) return std::nullopt;
  out.rgba.assign(pixels, pixels + static_cast<std::size_t>(4 * out.width * out.height));
  WebPFree(pixels);
  return out;
}

// A coastline with lakes and islands, rendered as the pipeline renders mini grids.
inline ThumbnailRaster sampleRaster(std::int64_t width, std::int64_t height, std::int64_t seed) {
  TerrainGrid grid = landGrid(width, height);
  for (std::int64_t x = 0; x < width; ++x) {
    for (std::int64_t y = 0; y < height; ++y) {
      Terrain tile;
      const bool island = ((x / 6) + (y / 5) + seed) % 4 == 0;
      tile.Type = (x + seed < width / 2 || island) ? Land : Water;
      tile.Magnitude = tile.Type == Land ? static_cast<double>((x / 4 + y / 4) % 61) / 2.0
                                         : static_cast<double>(x % 25);
      setTileAt(grid, x, y, tile);
    }
  }
  const LogCapture quiet;
  return createMapThumbnail(grid, 0.5);
}

}  // namespace terrain::test_support
