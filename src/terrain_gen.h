// What a caller of the pipeline needs: PNG bytes in, packed grids and a thumbnail raster out.
// Every stage works on one map's own data; nothing is shared between maps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_buffer.h"
#include "core/error.h"

namespace terrain {

struct GeneratorArgs {
  std::string Name;                       // used in log lines only
  std::vector<std::uint8_t> ImageBuffer;  // the whole PNG file
  std::string MapInfo;                    // carried, not read
  bool RemoveSmall = true;                // remove small islands and small lakes
  // When set, receives one byte per pixel, row by row: 1 where the pixel classified as land, 0
  // where as water, before any cleaning (the viewer shows what the cleaning changed).
  std::vector<std::uint8_t>* SourceLand = nullptr;
};

// 8-bit RGBA, row by row, stride exactly 4 * width, origin (0, 0); stored unpremultiplied.
// A byte buffer rather than a vector: every byte is rendered, so none needs zeroing first.
struct ThumbnailRaster {
  std::int64_t width = 0;
  std::int64_t height = 0;
  ByteBuffer pixels;
};

// What the cleaning did to a map, for the run's summary.
struct MapCounts {
  std::uint32_t Width = 0;  // of the source image
  std::uint32_t Height = 0;
  std::int64_t IslandsRemoved = 0;
  std::int64_t LakesFilled = 0;
};

// Packed terrain format, for both grids: 4-byte header (width, height as u16 LE), then one byte
// per tile, row by row (encode/pack_terrain.h).
struct MapResult {
  ByteBuffer Map;      // packed full grid
  ByteBuffer MiniMap;  // packed mini grid
  ThumbnailRaster Thumb;
  MapCounts Counts;
};

// Decode, classify, clean, annotate, shrink, render and pack one map. Fails only on an image it
// cannot take (undecodable, outside the sizes a packed grid can describe, or too large for the
// memory left).
expected<MapResult, Error> GenerateMap(GeneratorArgs args);

}  // namespace terrain
