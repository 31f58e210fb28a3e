// Time of each stage of one map (default: the largest shipped map), each run on its own input so
// the stages can be compared: decode, classification into the grid, each pass, mini map, thumbnail
// raster, WebP encoding, packing and file writes, and the job's staging of the three files with the
// thumbnail encoded after the grids or beside them. Prints a table; the median of a few runs per
// stage.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "classify/classify_pixels.h"
#include "core/file_io.h"
#include "decode/png_decoder.h"
#include "driver/stage_map_files.h"
#include "encode/pack_terrain.h"
#include "encode/thumbnail_raster.h"
#include "encode/webp_encode.h"
#include "grid/terrain_grid.h"
#include "passes/mini_map.h"
#include "passes/shoreline.h"
#include "passes/small_islands.h"
#include "passes/water_bodies.h"
#include "pipeline/finish_grids.h"
#include "support/log_capture.h"
#include "support/mini_map_grid.h"
#include "support/whole_files.h"
#include "terrain_gen.h"
#include "write/staged_file.h"

using namespace terrain;
using terrain::test_support::writeWholeFile;

namespace {

// Must stay at least 1, because the median indexes into the samples. An odd count gives a true
// middle sample, while an even one would pick the upper of the two middle values.
constexpr int runs = 5;

// Median seconds of `runs` calls of `stage`, each after a fresh `prepare`.
double medianSeconds(const std::function<void()>& prepare, const std::function<void()>& stage) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    // Runs before the clock is read, so refilling a grid costs the stage nothing. Whatever the
    // last call of stage leaves behind stays in the caller's variables, and main builds each later
    // input from it.
    prepare();
    const auto start = std::chrono::steady_clock::now();
    stage();
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  // With five samples this is index 2, so one or two slow runs cannot shift the result.
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "resources/maps/Globe.png";
  const test_support::LogCapture quiet;

  auto bytes = readWholeFile(path);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().message.c_str());
    return 1;
  }
  auto header = readPngHeader(*bytes);
  if (!header) {
    std::fprintf(stderr, "%s\n", header.error().message.c_str());
    return 1;
  }
  const std::int64_t width = header->width;
  const std::int64_t height = header->height;
  const double pixels = static_cast<double>(width * height);
  const auto nothing = [] {};

  struct Row {
    std::string stage;
    double seconds;
  };
  std::vector<Row> table;
  const auto add = [&](std::string stage, double seconds) {
    table.push_back({std::move(stage), seconds});
  };

  add("read file", medianSeconds(nothing, [&] { (void)readWholeFile(path); }));
  add("decode", medianSeconds(nothing, [&] {
        (void)decodePng(*bytes, [](std::uint32_t, std::span<const std::uint8_t>) {});
      }));
  TerrainGrid classified = TerrainGrid::uninitialised(width, height);
  add("decode + classify rows", medianSeconds(nothing, [&] {
        (void)decodePng(*bytes, [&](std::uint32_t y, std::span<const std::uint8_t> row) {
          classifyRow(row, {classified.row(y), static_cast<std::size_t>(width)});
        });
      }));

  TerrainGrid grid;
  add("removeSmallIslands",
      medianSeconds([&] { grid = classified; }, [&] { removeSmallIslands(grid, true); }));
  TerrainGrid afterIslands = grid;
  add("processWater (all)",
      medianSeconds([&] { grid = afterIslands; }, [&] { processWater(grid, true); }));
  TerrainGrid final = grid;
  add("  processShore", medianSeconds([&] { grid = final; }, [&] { processShore(grid); }));
  add("  processDistToLand",
      medianSeconds([&] { grid = final; }, [&] { processDistToLand(grid); }));

  TerrainGrid mini;
  add("createMiniMap", medianSeconds(nothing, [&] { mini = test_support::createMiniMap(final); }));
  ThumbnailRaster thumb;
  add("createMapThumbnail",
      medianSeconds(nothing, [&] { thumb = createMapThumbnail(mini, thumbnailScale); }));
  std::vector<std::uint8_t> webp;
  add("WebP encoding", medianSeconds(nothing, [&] {
        webp = *webpEncodeRGBA(thumb.pixels, thumb.width, thumb.height, 4 * thumb.width,
                               thumbnailWebPQuality);
      }));
  ByteBuffer packed;
  ByteBuffer packedMini;
  // The pipeline packs in place; the copy is made outside the timing.
  add("packTerrain (full)",
      medianSeconds([&] { grid = final; }, [&] { packed = packTerrain(std::move(grid)); }));
  TerrainGrid miniCopy;
  add("packTerrain (mini)", medianSeconds([&] { miniCopy = mini; },
                                          [&] { packedMini = packTerrain(std::move(miniCopy)); }));
  // The same four stages as the pipeline runs them: one after the other, then in one sweep. Each
  // starts from a fresh copy of the grid with the previous results freed, outside the timing.
  TerrainGrid sequenceMini;
  ThumbnailRaster sequenceThumb;
  ByteBuffer sequenceMap;
  ByteBuffer sequenceMiniMap;
  add("mini map, thumbnail, packing in sequence",
      medianSeconds(
          [&] {
            sequenceMini = TerrainGrid();
            sequenceThumb = ThumbnailRaster();
            sequenceMap = ByteBuffer();
            sequenceMiniMap = ByteBuffer();
            grid = final;
          },
          [&] {
            sequenceMini = test_support::createMiniMap(grid);
            sequenceThumb = createMapThumbnail(sequenceMini, thumbnailScale);
            sequenceMap = packTerrain(std::move(grid));
            sequenceMiniMap = packTerrain(std::move(sequenceMini));
          }));
  FinishedGrids finished;
  add("finishGrids (the same, one sweep)",
      medianSeconds(
          [&] {
            finished = FinishedGrids();
            grid = final;
          },
          [&] { finished = finishGrids(std::move(grid), thumbnailScale); }));
  const std::string out = "/tmp/stage_timing_out.bin";
  add("write files", medianSeconds(nothing, [&] {
        (void)writeWholeFile(out, packed);
        (void)writeWholeFile(out, packedMini);
        (void)writeWholeFile(out, webp);
      }));
  std::remove(out.c_str());

  // The job's own step from the packed grids and the raster to the three files staged (and
  // removed again uncommitted): one after the other, and the thumbnail beside the grids.
  const std::string folder = "/tmp/stage_timing_files";
  std::filesystem::create_directories(folder);
  const MapFilePaths paths{
      .map = folder + "/Map.bin", .mini = folder + "/MapMini.bin", .thumb = folder + "/Thumb.webp"};
  MapResult staged;
  const auto prepare = [&] {
    staged.Map = packed;
    staged.MiniMap = packedMini;
    staged.Thumb = thumb;
  };
  for (const bool beside : {false, true}) {
    add(beside ? "stage files, WebP beside the grids" : "stage files, WebP after the grids",
        medianSeconds(prepare, [&] {
          (void)stageMapFiles("Map", staged, paths, stageThumbAsWebP, beside ? INT64_MAX : -1);
        }));
  }
  std::filesystem::remove_all(folder);

  std::printf("%s: %lldx%lld (%.1f Mpx), median of %d runs\n\n", path.c_str(),
              static_cast<long long>(width), static_cast<long long>(height), pixels / 1e6, runs);
  std::printf("| stage | ms | ns/pixel |\n|---|---:|---:|\n");
  for (const Row& row : table) {
    std::printf("| %s | %.1f | %.2f |\n", row.stage.c_str(), row.seconds * 1e3,
                row.seconds * 1e9 / pixels);
  }
  return 0;
}
