// Encoding a thumbnail of the largest size the shipped maps produce (about 1000x450 pixels), a
// small one, and that of a 16384x16384 map (4096x4096).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "encode/thumbnail_raster.h"
#include "encode/webp_encode.h"
#include "grid/terrain_grid.h"
#include "support/grid_tiles.h"
#include "support/log_capture.h"
#include "terrain_gen.h"

using namespace terrain;
using namespace terrain::test_support;

namespace {

// A mini grid with a wavy coastline, lakes and graded elevation, rendered as the pipeline does.
ThumbnailRaster mapLikeThumbnail(std::int64_t width, std::int64_t height) {
  // The grid is twice the thumbnail on each axis, as the pipeline's mini map is to its thumbnail:
  // 1000x450 pixels need 2000x900 tiles.
  TerrainGrid mini = landGrid(2 * width, 2 * height);
  for (std::int64_t x = 0; x < mini.width; ++x) {
    for (std::int64_t y = 0; y < mini.height; ++y) {
      const double fx = static_cast<double>(x);
      const double fy = static_cast<double>(y);
      // Three waves of unrelated periods keep the coast from repeating visibly; their sum stays
      // within -2.5..2.5.
      const double relief =
          std::sin(fx / 37.0) + std::cos(fy / 23.0) + 0.5 * std::sin((fx + fy) / 11.0);
      Terrain tile;
      tile.Type = relief > 0.2 ? Land : Water;
      // Land rises in half steps up to 30: relief 1.3 gives 15.6, floored to 15.5. Water grows
      // with depth instead: relief -1 gives 12.
      tile.Magnitude = tile.Type == Land ? std::floor(std::min(relief * 12.0, 30.0) * 2.0) / 2.0
                                         : std::floor(-relief * 10.0 + 2.0);
      // Tiles on both sides of the 0.2 threshold count as shore, and their magnitude is then reset
      // to 0.
      tile.Shoreline = std::abs(relief - 0.2) < 0.03;
      if (tile.Shoreline) tile.Magnitude = 0;
      setTileAt(mini, x, y, tile);
    }
  }
  const test_support::LogCapture quiet;
  return createMapThumbnail(mini, thumbnailScale);
}

void BM_WebPEncodeThumbnail(benchmark::State& state) {
  // Built before the loop, so that only the encoding is timed.
  const ThumbnailRaster raster = mapLikeThumbnail(state.range(0), state.range(1));
  std::size_t encodedSize = 0;
  for (auto _ : state) {
    auto encoded = webpEncodeRGBA(raster.pixels, raster.width, raster.height, 4 * raster.width,
                                  thumbnailWebPQuality);
    if (!encoded) {
      const std::string message = webpFailureError(encoded.error()).message;
      state.SkipWithError(message.c_str());
      // After SkipWithError the loop must be left at once.
      return;
    }
    encodedSize = encoded->size();
    benchmark::DoNotOptimize(encoded->data());
  }
  state.counters["bytes"] = static_cast<double>(encodedSize);
  // Items are pixels, so the reported rate compares across sizes: 450000 an iteration for
  // 1000x450.
  state.SetItemsProcessed(state.iterations() * raster.width * raster.height);
}
BENCHMARK(BM_WebPEncodeThumbnail)
    ->Args({1000, 450})
    ->Args({250, 112})
    ->Args({4096, 4096})
    ->Unit(benchmark::kMillisecond);

}  // namespace
