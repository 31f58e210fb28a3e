#include "driver/stage_map_files.h"

#include <exception>
#include <optional>
#include <utility>

#include "core/band_pool.h"

namespace terrain {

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
    return unexpected(wrapError(mainMap.error(), "failed to write main map for {}", name));
  }
  result.Map = ByteBuffer();
  auto miniMap = stageWholeFile(paths.mini, result.MiniMap);
  if (!miniMap) {
    return unexpected(wrapError(miniMap.error(), "failed to write mini map for {}", name));
  }
  result.MiniMap = ByteBuffer();
  return StagedGrids{std::move(*mainMap), std::move(*miniMap)};
}

expected<StagedThumbnail, Error> stageThumb(std::string_view name, const ThumbnailRaster& raster,
                                            const std::string& path,
                                            ThumbnailStager stageThumbnail) {
  auto thumbFile = stageThumbnail(raster, path);
  if (!thumbFile) {
    return unexpected(wrapError(thumbFile.error(), "failed to save thumbnail for {}", name));
  }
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
                                              ThumbnailStager stageThumbnail,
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
        BandPool::shared(), [&] { grids.run(stageTheGrids); }, [&] { thumb.run(stageTheThumb); });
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
