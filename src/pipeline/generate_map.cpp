#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "classify/classify_pixels.h"
#include "classify/pixel_checks.h"
#include "core/band_pool.h"
#include "core/logger.h"
#include "core/prefault_ahead.h"
#include "decode/png_decoder.h"
#include "encode/thumbnail_raster.h"
#include "passes/corner_joins.h"
#include "passes/small_islands.h"
#include "passes/water_bodies.h"
#include "pipeline/finish_grids.h"
#include "pipeline/memory_budget.h"
#include "terrain_gen.h"

namespace terrain {

namespace {

// The packed header holds each side in 16 bits, and a mini grid needs at least one tile.
constexpr std::uint32_t minMapSide = 2;
constexpr std::uint32_t maxMapSide = 65535;

// A grid this large has its pages faulted in ahead of the decoder by another thread, as far ahead
// as this; below it, the zeroing of fresh pages is too small a part of decoding to hand over.
constexpr std::size_t prefaultBytes = std::size_t{64} << 20;
// Threads the decoder uses (inflating, unfiltering); a prefaulting thread only when one more is
// there, since on fewer cores it would take a core from the decoder's own split.
constexpr unsigned decoderThreads = 2;

// Decodes the PNG with each row classified straight into the grid and tallied for the checks. On
// a large grid and a machine with a core to spare, another thread faults the grid's pages in a
// little ahead of the rows.
expected<void, Error> decodeIntoGrid(const PngFile& png, TerrainGrid& terrain, PixelTally& tally,
                                     Split split = {}) {
  const auto width = static_cast<std::size_t>(terrain.width);
  std::optional<PrefaultAhead> ahead;
  const auto onRow = [&](std::uint32_t y, std::span<const std::uint8_t> alphaBlue) {
    const std::span<std::uint8_t> tiles{terrain.row(y), width};
    classifyRow(alphaBlue, tiles);
    tallyRow(alphaBlue, tiles, y, tally);
    if (ahead) ahead->written(static_cast<std::size_t>(packedHeaderBytes) + (y + 1) * width);
  };
  BandPool& pool = poolOf(split);
  if (terrain.bytes.size() < 2 * prefaultBytes || pool.threads() <= decoderThreads) {
    return decodePng(png, onRow, split);
  }
  PrefaultAhead& prefault = ahead.emplace(
      std::span<std::uint8_t>(terrain.bytes.data(), terrain.bytes.size()), prefaultBytes);
  expected<void, Error> decoded;
  runBoth(
      pool,
      [&] {
        // Ended however decoding ends, an exception included, so that the other side stops.
        struct FinishOnExit {
          PrefaultAhead& prefault;
          ~FinishOnExit() { prefault.finish(); }
        } const ended{prefault};
        decoded = decodePng(png, onRow, split);
      },
      [&] { prefault.run(); });
  return decoded;
}

// Greyscale and truecolour without an alpha channel give alpha 0 or 255 only (a transparency
// chunk names one colour); a palette's transparency chunk may give any.
bool partialAlphaPossible(std::uint8_t colourType) {
  return colourType != detail::pngGrey && colourType != detail::pngTruecolour;
}

// The cleaning passes on a classified grid, and the checks that they and the tally settle. With
// `tally.mask` set, the marks of tally.markCheck are made there.
MapCounts cleanAndCheck(TerrainGrid& terrain, bool removeSmall, PixelTally& tally) {
  std::uint8_t* const mask = tally.mask;
  const auto marking = [&](MapCheck check) {
    return mask != nullptr && tally.markCheck == check ? mask : nullptr;
  };
  MapCounts counts;
  counts.Width = static_cast<std::uint32_t>(terrain.width);
  counts.Height = static_cast<std::uint32_t>(terrain.height);
  finishPixelChecks(tally, terrain, counts.Checks);

  RemovedRuns removed;
  counts.IslandsRemoved = removeSmallIslands(terrain, removeSmall, {}, &removed);
  counts.Checks[MapCheck::cornerIslands] =
      findCornerJoins(terrain, removed, true, marking(MapCheck::cornerIslands));
  // Before the lakes are filled, which makes land of water.
  if (!landLeft(terrain)) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(terrain.width * terrain.height);
    counts.Checks[MapCheck::noLand] = {.count = static_cast<std::uint32_t>(pixels), .x = 0, .y = 0};
    if (std::uint8_t* marks = marking(MapCheck::noLand)) std::fill(marks, marks + pixels, 1);
  }

  removed.clear();
  counts.LakesFilled = processWater(terrain, removeSmall, {}, &removed);
  counts.Checks[MapCheck::cornerLakes] =
      findCornerJoins(terrain, removed, false, marking(MapCheck::cornerLakes));
  return counts;
}

// The size and memory checks on the header, before anything is allocated for the map.
expected<PngFile, Error> acceptedHeader(std::span<const std::uint8_t> png) {
  auto file = openPng(png);
  if (!file) return unexpected(wrapError(file.error(), "failed to decode PNG"));
  const std::uint32_t width = file->header.width;
  const std::uint32_t height = file->header.height;
  if (width < minMapSide || height < minMapSide || width > maxMapSide || height > maxMapSide) {
    return unexpected(makeError("image is {}x{} pixels; a map must be between {}x{} and {}x{}",
                                width, height, minMapSide, minMapSide, maxMapSide, maxMapSide));
  }
  const std::uint64_t needed = estimatedWorkingSet(width, height, file->header.interlaced);
  // Kept by the map's job until its files are written; without one, until this returns.
  MemoryHold own;
  MemoryHold* const held = mapMemoryHold();
  if (const auto available = takeMemory(needed, held != nullptr ? *held : own)) {
    constexpr double mebibyte = 1024.0 * 1024.0;
    return unexpected(makeError(
        "image is {}x{} pixels and needs about {:.0f} MiB of memory; only {:.0f} MiB are available",
        width, height, static_cast<double>(needed) / mebibyte,
        static_cast<double>(*available) / mebibyte));
  }
  return file;
}

void copySourceLand(const TerrainGrid& terrain, std::vector<std::uint8_t>& land) {
  const auto width = static_cast<std::size_t>(terrain.width);
  land.resize(width * static_cast<std::size_t>(terrain.height));
  for (std::int64_t y = 0; y < terrain.height; ++y) {
    const std::uint8_t* row = terrain.row(y);
    std::uint8_t* out = land.data() + static_cast<std::size_t>(y) * width;
    for (std::size_t x = 0; x < width; ++x) out[x] = (row[x] & tilebits::land) != 0 ? 1 : 0;
  }
}

// Everything after the header checks: decode, passes, mini map, thumbnail, packing. One byte per
// tile all the way: rows classify straight into the grid, and the grid becomes its packed file.
expected<MapResult, Error> buildMap(GeneratorArgs& args, const PngFile& png) {
  const std::uint32_t width = png.header.width;
  const std::uint32_t height = png.header.height;
  // Left uninitialised so that its pages are only touched by rows that actually decode: a header
  // that lies about the size costs no memory.
  TerrainGrid terrain = TerrainGrid::uninitialised(width, height);
  PixelTally tally;
  tally.partialAlphaPossible = partialAlphaPossible(png.header.colourType);
  auto decoded = decodeIntoGrid(png, terrain, tally);
  if (!decoded) return unexpected(wrapError(decoded.error(), "failed to decode PNG"));
  std::vector<std::uint8_t>().swap(args.ImageBuffer);  // the PNG is not read again
  if (args.SourceLand != nullptr) copySourceLand(terrain, *args.SourceLand);

  logf("Processing Map: {}, dimensions: {}x{}", args.Name, width, height);
  MapResult result;
  result.Counts = cleanAndCheck(terrain, args.RemoveSmall, tally);
  // Shrink, render and pack in one sweep; the passes' own forms would read the grid twice more.
  FinishedGrids finished = finishGrids(std::move(terrain), thumbnailScale);
  result.Map = std::move(finished.Map);
  result.MiniMap = std::move(finished.MiniMap);
  result.Thumb = std::move(finished.Thumb);
  return result;
}

}  // namespace

expected<MapResult, Error> GenerateMap(GeneratorArgs args) {
  auto png = acceptedHeader(args.ImageBuffer);
  if (!png) return unexpected(std::move(png.error()));
  const std::uint32_t width = png->header.width;
  const std::uint32_t height = png->header.height;

  // The estimate is an upper bound, but a limit the budget cannot see (another process's use) can
  // still be reached. Then the allocation that fails (std::bad_alloc under an rlimit) fails this
  // map, not the batch.
  try {
    return buildMap(args, *png);
  } catch (const std::bad_alloc&) {
    return unexpected(makeError("out of memory for a {}x{} map", width, height));
  }
}

expected<CheckMask, Error> markCheckPlaces(std::string_view name, std::span<const std::uint8_t> png,
                                           MapCheck check) {
  auto file = acceptedHeader(png);
  if (!file) return unexpected(std::move(file.error()));
  const std::uint32_t width = file->header.width;
  const std::uint32_t height = file->header.height;
  try {
    CheckMask marks{.width = width,
                    .height = height,
                    .pixels = std::vector<std::uint8_t>(std::size_t{width} * height, 0)};
    TerrainGrid terrain = TerrainGrid::uninitialised(width, height);
    PixelTally tally;
    tally.partialAlphaPossible = partialAlphaPossible(file->header.colourType);
    tally.mask = marks.pixels.data();
    tally.markCheck = check;
    auto decoded = decodeIntoGrid(*file, terrain, tally);
    if (!decoded) return unexpected(wrapError(decoded.error(), "failed to decode PNG"));
    logf("Processing Map: {}, dimensions: {}x{}", name, width, height);
    cleanAndCheck(terrain, true, tally);
    return marks;
  } catch (const std::bad_alloc&) {
    return unexpected(makeError("out of memory for a {}x{} map", width, height));
  }
}

}  // namespace terrain
