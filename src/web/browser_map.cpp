/*
 * Turns one PNG into the packed grids, the encoded thumbnail and the warnings, all held in memory.
 * makeBrowserMap runs makeFiles under a timer and a bad_alloc handler, and both ways of failing
 * end in the same error text. makeFiles fills the result as it goes, so a failure can leave part
 * of it set, which makeBrowserMap then clears except for the counts. The summary line is built
 * last, on success and failure alike.
 */
#include "web/browser_map.h"

#include <chrono>
#include <new>
#include <utility>

#include "driver/map_warnings.h"
#include "driver/run_summary.h"

namespace terrain {

namespace {

// The batch's job for one map, from its bytes on: generate, then encode the thumbnail. Errors are
// prefixed as the batch prefixes them.
expected<void, Error> makeFiles(BrowserMapRequest& request, BrowserMap& made) {
  // Only the PNG bytes are moved out; the name is copied because the error messages and the
  // summary still need it.
  auto result =
      GenerateMap(GeneratorArgs{.Name = request.name,
                                .ImageBuffer = std::move(request.png),
                                .MapInfo = "",
                                .RemoveSmall = true,
                                .SourceLand = request.sourceLand ? &made.sourceLand : nullptr});
  if (!result) {
    return unexpected(wrapError(result.error(), "failed to generate map for {}", request.name));
  }
  // Set before encoding, so a map whose thumbnail fails still reports its counts.
  made.counts = result->Counts;
  const ThumbnailRaster& raster = result->Thumb;
  auto thumb = encodeThumbnailWebP({raster.pixels.data(), raster.pixels.size()}, raster.width,
                                   raster.height, raster.width * 4);
  if (!thumb) {
    return unexpected(wrapError(wrapError(thumb.error(), "failed to encode WebP"),
                                "failed to save thumbnail for {}", request.name));
  }
  for (std::size_t c = 0; c < mapCheckCount; ++c) {
    const CheckFinding& finding = result->Counts.Checks.findings[c];
    if (finding.count == 0) continue;
    const auto check = static_cast<MapCheck>(c);
    made.checks.push_back(
        {.check = check, .finding = finding, .message = checkMessage(check, finding)});
  }
  // Has to read the packed grid before the next line moves it away.
  made.nearMisses = findNearMisses({result->Map.data(), result->Map.size()});
  made.map = std::move(result->Map);
  made.miniMap = std::move(result->MiniMap);
  made.thumb = std::move(thumb->bytes);
  made.thumbFormat = thumb->format;
  return {};
}

}  // namespace

BrowserMap makeBrowserMap(BrowserMapRequest request) {
  const auto start = std::chrono::steady_clock::now();
  BrowserMap made;
  expected<void, Error> done;
  try {
    done = makeFiles(request, made);
  } catch (const std::bad_alloc&) {
    done = unexpected(makeError("out of memory for map {}", request.name));
  }
  made.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  MapOutcome outcome{.name = request.name,
                     .counts = made.counts,
                     .thumbnail = std::nullopt,
                     .failure = std::nullopt,
                     .seconds = made.seconds};
  if (done) {
    outcome.thumbnail = made.thumbFormat;
  } else {
    // The files are only set once all three are made; the classification may be, and goes too.
    made.error = done.error().message;
    outcome.failure = made.error;
    // Swapping with an empty vector frees the storage, which clear() would keep: 16 MiB for a 4096
    // x 4096 map.
    std::vector<std::uint8_t>().swap(made.sourceLand);
    made.checks.clear();
    made.nearMisses.clear();
  }
  made.summaryLine = runSummaryLines({&outcome, 1}).front();
  return made;
}

}  // namespace terrain
