// Water is transparent but keeps its colour in R, G, B, so the bytes are stored straight, never
// premultiplied.
#include "encode/thumbnail_raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "core/logger.h"
#include "core/row_bands.h"

namespace terrain {

namespace {

// Truncation toward zero; the palette keeps every component within 0..255 for the magnitudes a
// grid holds (water: 0 or more, land: 0 to 30).
std::uint8_t channel(double value) {
  return static_cast<std::uint8_t>(value);
}

RGBA opaque(double r, double g, double b) {
  return {channel(r), channel(g), channel(b), 255};
}

}  // namespace

RGBA getThumbnailColor(Terrain t) {
  const double m = t.Magnitude;
  if (t.Type == Water) {
    if (t.Shoreline) return {100, 143, 255, 0};
    // Deeper water is darker: +1 at the shore, down to -9 from 20 tiles out.
    const double waterAdjRGB = (11.0 - std::min(m / 2.0, 10.0)) - 10.0;
    return {channel(std::max(70.0 + waterAdjRGB, 0.0)), channel(std::max(132.0 + waterAdjRGB, 0.0)),
            channel(std::max(180.0 + waterAdjRGB, 0.0)), 0};
  }
  if (t.Shoreline) return {204, 203, 158, 255};
  const double adjRGB = 2.0 * m;
  if (m < 10) return opaque(190.0, 220.0 - adjRGB, 138.0);
  if (m < 20) return opaque(200.0 + adjRGB, 183.0 + adjRGB, 138.0 + adjRGB);
  const double grey = std::floor(230.0 + m / 2.0);
  return opaque(grey, grey, grey);
}

namespace {

// The colour of every tile byte, worked out once from the tile it reads as.
const std::array<RGBA, 256>& colourByTile() {
  static const std::array<RGBA, 256> table = [] {
    std::array<RGBA, 256> t{};
    for (int b = 0; b < 256; ++b) {
      t[static_cast<std::size_t>(b)] =
          getThumbnailColor(terrainFromTile(static_cast<std::uint8_t>(b)));
    }
    return t;
  }();
  return table;
}

}  // namespace

ThumbnailRaster startThumbnail(const TerrainGrid& terrain, double quality,
                               ThumbnailSampling& sampling) {
  logMessage("Creating thumbnail");

  const std::int64_t width = terrain.width;
  const std::int64_t height = terrain.height;
  ThumbnailRaster raster;
  raster.width =
      static_cast<std::int64_t>(std::max(1.0, std::floor(static_cast<double>(width) * quality)));
  raster.height =
      static_cast<std::int64_t>(std::max(1.0, std::floor(static_cast<double>(height) * quality)));
  // Every byte is written by renderThumbnailRow, on the thread that faults its pages in.
  raster.pixels =
      ByteBuffer::uninitialised(static_cast<std::size_t>(raster.width * raster.height * 4));

  const auto source = [quality](std::int64_t i, std::int64_t size) {
    return std::min(static_cast<std::int64_t>(std::floor(static_cast<double>(i) / quality)),
                    size - 1);
  };
  sampling.sourceX.resize(static_cast<std::size_t>(raster.width));
  for (std::int64_t x = 0; x < raster.width; ++x)
    sampling.sourceX[static_cast<std::size_t>(x)] = source(x, width);
  sampling.sourceY.resize(static_cast<std::size_t>(raster.height));
  for (std::int64_t y = 0; y < raster.height; ++y)
    sampling.sourceY[static_cast<std::size_t>(y)] = source(y, height);
  return raster;
}

void renderThumbnailRow(const std::uint8_t* tiles, const std::vector<std::int64_t>& sourceX,
                        std::uint8_t* pixels) {
  const std::array<RGBA, 256>& colours = colourByTile();
  for (const std::int64_t x : sourceX) {
    const RGBA colour = colours[tiles[x]];
    pixels[0] = colour.R;
    pixels[1] = colour.G;
    pixels[2] = colour.B;
    pixels[3] = colour.A;
    pixels += 4;
  }
}

ThumbnailRaster createMapThumbnail(const TerrainGrid& terrain, double quality, Split split) {
  ThumbnailSampling sampling;
  ThumbnailRaster raster = startThumbnail(terrain, quality, sampling);
  forEachBand(split, raster.height, 4 * raster.width, [&](std::int64_t y0, std::int64_t y1) {
    for (std::int64_t y = y0; y < y1; ++y) {
      renderThumbnailRow(terrain.row(sampling.sourceY[static_cast<std::size_t>(y)]),
                         sampling.sourceX, raster.pixels.data() + 4 * raster.width * y);
    }
  });
  return raster;
}

}  // namespace terrain
