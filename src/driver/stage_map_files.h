// A map's three outputs staged beside their targets, for the job to commit as one group; the
// thumbnail encoded at the same time as the grids are written, where the memory allows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "encode/webp_encode_thumbnail.h"
#include "terrain_gen.h"
#include "write/staged_file.h"
#include "write/thumbnail_file.h"

namespace terrain {

// The job's thumbnail step, which stages the file beside its target (stageThumbAsWebP); tests
// pass a stand-in that looks at the job from inside it.
using ThumbnailStager =
    std::function<expected<StagedThumbnail, Error>(const ThumbnailRaster&, const std::string&)>;

// A map's three files in the order they are committed, the thumbnail first.
enum class MapFile : std::uint8_t { thumb, map, mini };

// "failed to save thumbnail for <name>: ...", "failed to write main map for <name>: ...",
// "failed to write mini map for <name>: ...": the one phrase of each file's step, whether it fails
// while staged or while committed.
Error mapFileError(const Error& error, MapFile file, std::string_view name);

// Up to this many thumbnail pixels the thumbnail is encoded and staged while the grids are
// written, which takes the shorter of the two off the map's path. Only one of libwebp's encoders
// runs at a time there, so the grids (1 + 1/4 byte per source pixel), the raster (1/4) and the
// encoder's buffers (about 10 bytes per thumbnail pixel lossy, 12 lossless, a thumbnail pixel
// being 16 source pixels) stay within what memory_budget.h allows. Above it the lossless encoding
// runs beside the lossy one, and the grids' room is needed: they are staged and released first
// (figures in bench/README.md).
inline constexpr std::int64_t thumbnailBesideGridsUpToPixels = losslessAlongsideAbovePixels;

struct MapFilePaths {
  std::string map;
  std::string mini;
  std::string thumb;
};

// In the order they are committed: the thumbnail first.
struct StagedMapFiles {
  StagedFile thumb;
  StagedFile map;
  StagedFile mini;
  ThumbnailFormat format;
};

// Stages the packed grids of `result` and its thumbnail (through `stageThumbnail`), releasing each
// grid's buffer once it is staged. Up to `besideUpToPixels` thumbnail pixels the
// thumbnail is made while the grids are written; above, after they are staged and released.
// Either way a failure is the first in the order main map, mini map, thumbnail, as when the steps
// run one after the other ("failed to write main map for <name>: ...", "failed to write mini map
// for <name>: ...", "failed to save thumbnail for <name>: ..."), the mini map is not written once
// the main map fails, and what was staged is removed. An exception of a step is rethrown in that
// order too.
// Correctness: tests/process_map_test.cpp (the memory order, the overlap, the failures' order).
expected<StagedMapFiles, Error> stageMapFiles(
    std::string_view name, MapResult& result, const MapFilePaths& paths,
    const ThumbnailStager& stageThumbnail,
    std::int64_t besideUpToPixels = thumbnailBesideGridsUpToPixels);

}  // namespace terrain
