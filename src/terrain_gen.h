// What a caller of the pipeline needs: PNG bytes in, packed grids and a thumbnail raster out.
// Every stage works on one map's own data; maps share only the band pool and the memory budget.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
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

// What a map maker most likely did not mean, each found while the map is classified and cleaned.
enum class MapCheck : std::uint32_t {
  nearWaterBlue,  // land whose blue byte is 103..109: water's 106 missed by a little
  cornerLakes,    // lakes filled that touch other water only at a corner
  cornerIslands,  // islands removed that touch other land only at a corner
  noWater,        // not one water pixel
  noLand,         // no land left once small islands are removed
  transparent,    // partly transparent pixels that scaling by alpha makes something else
  flatLand,       // every land pixel at elevation 0
};
inline constexpr std::size_t mapCheckCount = 7;

// One check's outcome: how many it counted (pixels, or bodies for the corner checks) and the
// first of them in reading order (least y, then least x). Nothing found: count 0, place 0, 0.
struct CheckFinding {
  std::uint32_t count = 0;  // 65535 x 65535 pixels still fit
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

// Every check of one map, indexed by MapCheck: 21 32-bit words, so that the browser core's caller
// reads them straight from memory.
struct MapChecks {
  std::array<CheckFinding, mapCheckCount> findings{};
  CheckFinding& operator[](MapCheck check) { return findings[static_cast<std::size_t>(check)]; }
  const CheckFinding& operator[](MapCheck check) const {
    return findings[static_cast<std::size_t>(check)];
  }
  std::uint32_t warnings() const {
    std::uint32_t n = 0;
    for (const CheckFinding& finding : findings) n += finding.count > 0;
    return n;
  }
};

static_assert(sizeof(MapChecks) == mapCheckCount * 3 * sizeof(std::uint32_t) &&
              std::is_standard_layout_v<MapChecks> && std::is_trivially_copyable_v<MapChecks>);

// What the cleaning did to a map, for the run's summary.
struct MapCounts {
  std::uint32_t Width = 0;  // of the source image
  std::uint32_t Height = 0;
  std::int64_t IslandsRemoved = 0;
  std::int64_t LakesFilled = 0;
  MapChecks Checks;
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
// memory left). Correctness: tests/generate_map_test.cpp.
expected<MapResult, Error> GenerateMap(GeneratorArgs args);

// Every pixel that one check counts, one byte per pixel row by row: 1 where counted, 0 elsewhere
// (for a corner check, both tiles of each corner join; for noWater and noLand, every pixel).
struct CheckMask {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// markCheckPlaces: classifies and cleans the PNG as GenerateMap does with RemoveSmall (its log
// lines up to the water pass's included, under `name`) and marks what `check` counts, the very
// pixels and joins behind GenerateMap's finding. For a viewer, on request: the batch never pays
// for the marks. Fails as GenerateMap does.
expected<CheckMask, Error> markCheckPlaces(std::string_view name, std::span<const std::uint8_t> png,
                                           MapCheck check);

}  // namespace terrain
