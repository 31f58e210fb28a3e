#include "driver/stage_map_files.h"

#include <array>
#include <exception>
#include <optional>
#include <utility>

#include "core/band_pool.h"

namespace terrain {

namespace {

// By MapFile.
constexpr std::array<std::string_view, 3> stepPhrases = {"save thumbnail", "write main map",
                                                         "write mini map"};

}  // namespace

Error mapFileError(const Error& error, MapFile file, std::string_view name) {
  return wrapError(error, "failed to {} for {}", stepPhrases[static_cast<std::size_t>(file)], name);
}

namespace {

struct StagedGrids {
  StagedFile map;
  StagedFile mini;
};

expected<StagedGrids, Error> stageGrids(std::string_view name, MapResult& result,
                                        const MapFilePaths& paths) {
  // Each grid's buffer goes as soon as the grid is safely staged, before the thumbnail's encoding
  // needs the room or while it runs.
  auto mainMap = stageWholeFile(paths.map, result.Map);
  if (!mainMap) {
    return unexpected(mapFileError(mainMap.error(), MapFile::map, name));
  }
  result.Map = ByteBuffer();
  auto miniMap = stageWholeFile(paths.mini, result.MiniMap);
  if (!miniMap) {
    return unexpected(mapFileError(miniMap.error(), MapFile::mini, name));
  }
  result.MiniMap = ByteBuffer();
  return StagedGrids{std::move(*mainMap), std::move(*miniMap)};
}

expected<StagedThumbnail, Error> stageThumb(std::string_view name, const ThumbnailRaster& raster,
                                            const std::string& path,
                                            const ThumbnailStager& stageThumbnail) {
  auto thumbFile = stageThumbnail(raster, path);
  if (!thumbFile) return unexpected(mapFileError(thumbFile.error(), MapFile::thumb, name));
  return thumbFile;
}

// A step's result, or what it threw, held until the steps before it have been heard.
template <typename T>
struct Step {
  std::optional<expected<T, Error>> result;
  std::exception_ptr thrown;

  template <typename Run>
  void run(Run&& step) {
    try {
      result.emplace(step());
    } catch (...) {
      thrown = std::current_exception();
    }
  }
  bool succeeded() const { return !thrown && result && result->has_value(); }
  expected<T, Error> take() {
    if (thrown) std::rethrow_exception(thrown);
    return std::move(*result);
  }
};

}  // namespace

expected<StagedMapFiles, Error> stageMapFiles(std::string_view name, MapResult& result,
                                              const MapFilePaths& paths,
                                              const ThumbnailStager& stageThumbnail,
                                              std::int64_t besideUpToPixels) {
  Step<StagedGrids> grids;
  Step<StagedThumbnail> thumb;
  const auto stageTheGrids = [&] { return stageGrids(name, result, paths); };
  const auto stageTheThumb = [&] {
    return stageThumb(name, result.Thumb, paths.thumb, stageThumbnail);
  };
  // A raster's sides are a quarter of a map's at most, so their product cannot overflow.
  if (result.Thumb.width * result.Thumb.height > besideUpToPixels) {
    grids.run(stageTheGrids);
    if (grids.succeeded()) thumb.run(stageTheThumb);
  } else {
    // With no worker idle, this thread runs both, the grids first. Each step touches its own
    // members of `result`.
    runBoth(
        poolOf(Split{}), [&] { grids.run(stageTheGrids); }, [&] { thumb.run(stageTheThumb); });
  }
  auto stagedGrids = grids.take();
  if (!stagedGrids) return unexpected(std::move(stagedGrids.error()));
  auto stagedThumb = thumb.take();
  if (!stagedThumb) return unexpected(std::move(stagedThumb.error()));
  return StagedMapFiles{.thumb = std::move(stagedThumb->file),
                        .map = std::move(stagedGrids->map),
                        .mini = std::move(stagedGrids->mini),
                        .format = stagedThumb->format};
}

}  // namespace terrain
