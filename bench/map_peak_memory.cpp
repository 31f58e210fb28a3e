// Peak memory of one map's job in this process: GenerateMap, then the WebP encoding of its
// thumbnail, as the per-map job runs them (driver/stage_map_files.h: up to
// thumbnailBesideGridsUpToPixels the grids are held while the thumbnail is encoded, the most the
// job holds while it writes them; above, they are released first, as the job does once they are
// staged on disk). Prints the growth of the resident set over the PNG bytes already read, per
// source pixel, after GenerateMap and after the encoding. Run once per map (a fresh process each
// time): `for f in resources/maps/*.png; do build/bench/bench/map_peak_memory $f; done`.
#include <cstdio>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "driver/stage_map_files.h"
#include "encode/webp_encode_thumbnail.h"
#include "process_status.h"
#include "support/log_capture.h"
#include "terrain_gen.h"

using namespace terrain;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: map_peak_memory MAP.png\n");
    return 2;
  }
  auto png = readWholeFile(argv[1]);
  if (!png) {
    std::fprintf(stderr, "%s\n", png.error().message.c_str());
    return 1;
  }
  const test_support::LogCapture quiet;
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const std::uint64_t before = bench::statusBytes("VmRSS");
  auto result = GenerateMap(GeneratorArgs{
      .Name = "Map", .ImageBuffer = std::move(*png), .MapInfo = "", .RemoveSmall = true});
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().message.c_str());
    return 1;
  }
  const double pixels = static_cast<double>(result->Map.size() - 4);
  const double afterMap = static_cast<double>(bench::statusBytes("VmHWM") - before);
  if (result->Thumb.width * result->Thumb.height > thumbnailBesideGridsUpToPixels) {
    result->Map = ByteBuffer();
    result->MiniMap = ByteBuffer();
  }
  const auto webp = encodeThumbnailWebP(result->Thumb.pixels, result->Thumb.width,
                                        result->Thumb.height, 4 * result->Thumb.width);
  const double afterWebP = static_cast<double>(bench::statusBytes("VmHWM") - before);
  std::printf(
      "%s %.1f Mpx: peak %.2f bytes/pixel after GenerateMap, %.2f with the WebP (%.0f MiB)\n",
      argv[1], pixels / 1e6, afterMap / pixels, afterWebP / pixels, afterWebP / (1 << 20));
  return webp ? 0 : 1;
}
