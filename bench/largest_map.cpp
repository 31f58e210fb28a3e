// The largest map the packed format allows, end to end: writes a map-like PNG of 65535x65535
// pixels (or any size given) by streaming rows through deflate, runs the tool's batch on it alone
// (DIR/resources/maps/Largest.png, the working directory DIR), checks the two packed files by
// rules that hold at every tile (support/packed_map_check.h), and decodes the thumbnail to compare
// it with the raster the map renders to. Each phase runs in a child process, so its time, CPU and
// peak memory are its own.
//
// Usage: largest_map [--size N | --size WxH] [--dir DIR]
//                    [--phase write|run|check|thumb|generate|all]
//        largest_map --self-check [--size N] [--dir DIR]
// --self-check writes and runs a small map, checks it, then damages copies of its outputs in
// several ways and shows that the checker catches each. The generate phase, not part of all, times
// reading the PNG and GenerateMap alone, without the thumbnail's encoding and the file writes.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/decode.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/file_io.h"
#include "driver/batch.h"
#include "streamed_png_writer.h"
#include "support/large_map_source.h"
#include "support/log_capture.h"
#include "support/packed_map_check.h"
#include "support/whole_files.h"
#include "terrain_gen.h"
#include "write/staged_file.h"

using namespace terrain;

namespace {

using namespace terrain::test_support;
using namespace large_map;

// Defaults to the largest size whose sides fit the 16-bit fields of the packed header. The phases
// share nothing in memory, so a phase run alone needs the same size and directory as the ones that
// made its input files.
struct Options {
  std::uint32_t width = 65535;
  std::uint32_t height = 65535;
  std::string dir = "build/bench/largest_map";
  std::string phase = "all";
  bool selfCheck = false;
};

// Where the batch finds the map and puts its outputs, with DIR as its working directory.
struct Paths {
  // The declaration order matters: members are initialised in this order, and the other four are
  // built from maps.
  std::string maps, png, map, mini, thumb;
  explicit Paths(const std::string& dir)
      : maps(dir + "/resources/maps"),
        png(maps + "/Largest.png"),
        map(maps + "/Largest.bin"),
        mini(maps + "/LargestMini.bin"),
        thumb(maps + "/LargestThumb.webp") {}
};

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// Divisor for the per-pixel figures; the default size gives about 4.29e9.
double pixelsOf(const Options& o) {
  return static_cast<double>(o.width) * o.height;
}

// Draws the picture from a MapSource of the given size. checkPhase builds its own source from the
// same size to judge the result, so the two must be constructed alike. A written size of 0 means
// failure.
int writePhase(const Options& o) {
  MapSource source(o.width, o.height);
  const Paths paths(o.dir);
  const std::uint64_t size = writeStreamedPng(
      paths.png, o.width, o.height,
      [&source](std::uint32_t y, std::span<std::uint8_t> row) { source.rgbaRow(y, row); });
  if (size == 0) return 1;
  std::printf("  %s: %ux%u, %.1f MiB\n", paths.png.c_str(), o.width, o.height,
              static_cast<double>(size) / (1 << 20));
  return 0;
}

// The batch itself, on this one map: the same job, memory order and summary line as a real run.
int runPhase(const Options& o) {
  // This changes the directory of the whole process, which is harmless to the other phases because
  // timedPhase calls it in a child.
  if (::chdir(o.dir.c_str()) != 0) {
    std::perror(o.dir.c_str());
    return 1;
  }
  // The batch works from the bare name, so it must match the file names in Paths.
  constexpr std::array<std::string_view, 1> names = {"Largest"};
  if (auto failure = loadTerrainMaps(names); failure.has_value()) {
    std::fprintf(stderr, "Error generating terrain maps: %s\n", failure->message.c_str());
    return 1;
  }
  return 0;
}

void printReport(const CheckReport& report) {
  std::printf("  %llu land components, %llu water bodies, ocean of %llu tiles, %llu mini tiles\n",
              static_cast<unsigned long long>(report.landComponents),
              static_cast<unsigned long long>(report.waterBodies),
              static_cast<unsigned long long>(report.oceanTiles),
              static_cast<unsigned long long>(report.miniTiles));
  // Kind 0 is left out of the listing.
  for (int k = 1; k < stampKinds; ++k) {
    std::printf("  stamped %s: %llu\n", stampName(static_cast<Stamp>(k)),
                static_cast<unsigned long long>(report.stamps[static_cast<std::size_t>(k)]));
  }
  // These lines are for the reader; whether a check passes is decided by the failure count alone.
  for (const std::string& failure : report.firstFailures)
    std::printf("  FAIL %s\n", failure.c_str());
  std::printf("  %llu failures\n", static_cast<unsigned long long>(report.failures));
}

int checkPhase(const Options& o) {
  const Paths paths(o.dir);
  MapSource source(o.width, o.height);
  const CheckReport report = checkPackedMap(paths.map, paths.mini, &source);
  printReport(report);
  return report.failures == 0 ? 0 : 1;
}

// The map's PNG read and given to GenerateMap, its log lines kept out of the output; a failure is
// printed.
std::optional<MapResult> generateQuietly(const Paths& paths) {
  auto image = readWholeFile(paths.png);
  if (!image) {
    std::fprintf(stderr, "%s\n", image.error().message.c_str());
    return std::nullopt;
  }
  const test_support::LogCapture quiet;
  auto result = GenerateMap(GeneratorArgs{
      .Name = "Largest", .ImageBuffer = std::move(*image), .MapInfo = "", .RemoveSmall = true});
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().message.c_str());
    return std::nullopt;
  }
  return std::move(*result);
}

// The thumbnail as written, decoded, against the raster the map renders to (made again by
// GenerateMap, which gives the same every time). A lossless file must give back every byte; a
// lossy one exact alpha and land colours close to the raster's.
int thumbPhase(const Options& o) {
  const Paths paths(o.dir);
  auto file = readWholeFile(paths.thumb);
  if (!file) {
    std::fprintf(stderr, "%s\n", file.error().message.c_str());
    return 1;
  }
  ThumbnailRaster raster;
  {
    auto result = generateQuietly(paths);
    if (!result) return 1;
    raster = std::move(result->Thumb);
  }
  WebPBitstreamFeatures features{};
  int width = 0, height = 0;
  std::uint8_t* decoded = nullptr;
  if (WebPGetFeatures(file->data(), file->size(), &features) == VP8_STATUS_OK) {
    decoded = WebPDecodeRGBA(file->data(), file->size(), &width, &height);
  }
  if (decoded == nullptr || width != raster.width || height != raster.height) {
    std::printf("  FAIL thumbnail does not decode to a %lldx%lld picture\n",
                static_cast<long long>(raster.width), static_cast<long long>(raster.height));
    WebPFree(decoded);
    return 1;
  }
  const bool lossless = features.format == 2;
  std::uint64_t differing = 0, alphaDiffering = 0, landChannels = 0;
  double landError = 0;
  for (std::size_t i = 0; i < raster.pixels.size(); ++i) {
    const int want = raster.pixels[i], got = decoded[i];
    differing += want != got;
    if (i % 4 == 3) {
      alphaDiffering += want != got;
    } else if (raster.pixels[i - i % 4 + 3] == 255) {
      landError += std::abs(want - got);
      ++landChannels;
    }
  }
  WebPFree(decoded);
  const double landMean = landChannels == 0 ? 0 : landError / static_cast<double>(landChannels);
  std::printf(
      "  thumbnail %dx%d, %s, %zu bytes: %llu of %zu bytes differ from the raster (%llu alpha), "
      "mean land colour error %.2f\n",
      width, height, lossless ? "lossless" : "lossy", file->size(),
      static_cast<unsigned long long>(differing), raster.pixels.size(),
      static_cast<unsigned long long>(alphaDiffering), landMean);
  const bool ok = lossless ? differing == 0 : alphaDiffering == 0 && landMean <= 12.0;
  if (!ok) std::printf("  FAIL thumbnail differs from the raster\n");
  return ok ? 0 : 1;
}

// Reading the PNG and GenerateMap, nothing else; the report is the phase's time and memory.
int generatePhase(const Options& o) {
  const auto result = generateQuietly(Paths(o.dir));
  if (!result) return 1;
  std::printf("  %lld islands removed, %lld lakes filled\n",
              static_cast<long long>(result->Counts.IslandsRemoved),
              static_cast<long long>(result->Counts.LakesFilled));
  return 0;
}

int runPhaseByName(const std::string& phase, const Options& o) {
  if (phase == "write") return writePhase(o);
  if (phase == "run") return runPhase(o);
  if (phase == "check") return checkPhase(o);
  if (phase == "thumb") return thumbPhase(o);
  if (phase == "generate") return generatePhase(o);
  std::fprintf(stderr, "unknown phase %s\n", phase.c_str());
  return 2;
}

// Runs one phase in a child and prints its own time, CPU and peak memory.
int timedPhase(const std::string& phase, const Options& o) {
  std::printf("%s\n", phase.c_str());
  // The child inherits a copy of the stdio buffer, so text still pending at the fork would be
  // printed twice.
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    const int status = runPhaseByName(phase, o);
    // _exit neither flushes stdio nor runs exit handlers and static destructors, which belong to
    // the parent, so the child's output must be flushed by hand.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
  }
  int status = 0;
  // wait4 fills this for the one child it reaps, so an earlier phase with a higher peak doesn't
  // leak into the figures.
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double user = seconds(usage.ru_utime), sys = seconds(usage.ru_stime);
  // Linux gives ru_maxrss in KiB, hence the division for MiB and the multiplication for bytes. A
  // peak of 2097152 prints as 2048 MiB and, at the default size, 0.50 bytes per pixel.
  std::printf(
      "  %s: %.2f s wall, %.2f s user, %.2f s sys, %.1f ns CPU per pixel, peak RSS %.0f MiB "
      "(%.2f bytes per pixel)\n",
      phase.c_str(), wall, user, sys, (user + sys) * 1e9 / pixelsOf(o),
      static_cast<double>(usage.ru_maxrss) / 1024,
      static_cast<double>(usage.ru_maxrss) * 1024 / pixelsOf(o));
  // A child killed by a signal has no exit status, so WIFEXITED must be tested first; such a child
  // counts as failed and its signal number is printed.
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok) {
    std::printf("  %s failed (%s %d)\n", phase.c_str(), WIFEXITED(status) ? "status" : "signal",
                WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
  }
  std::fflush(stdout);
  return ok ? 0 : 1;
}

// ---- Self-check: damaged copies must fail ---------------------------------------------------

struct Damage {
  // One way to make the checker fail: apply edits fresh copies of the two outputs, and limits sets
  // the thresholds they are judged by. The last two entries leave the files alone and change only
  // the limits.
  const char* what;
  // Changes the full map (header included) and the mini map; false if no tile fits.
  std::function<bool(std::vector<std::uint8_t>&, std::vector<std::uint8_t>&)> apply;
  CheckLimits limits{};
};

// An unreadable file gives an empty vector. selfCheck calls this only after every phase has passed
// on the tool's own files.
std::vector<std::uint8_t> load(const std::string& path) {
  auto bytes = readWholeFile(path);
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

// The first tile (in file order) whose byte satisfies `pick`, or 0.
std::size_t findTile(const std::vector<std::uint8_t>& map,
                     const std::function<bool(std::uint8_t)>& pick) {
  // The first four bytes are the header, so a real match is never at 0 and 0 can mean none. The
  // result is an offset into the file, four more than the tile's index.
  for (std::size_t i = 4; i < map.size(); ++i) {
    if (pick(map[i])) return i;
  }
  return 0;
}

// The mini map that goes with `map`, so that a damage of the full map is judged by the other
// rules.
void remakeMini(const std::vector<std::uint8_t>& map, std::vector<std::uint8_t>& mini) {
  // Sizes are stored low byte first: the bytes 0x00 0x04 give 1024.
  const std::size_t width = map[0] | std::size_t{map[1]} << 8;
  const std::size_t miniWidth = mini[0] | std::size_t{mini[1]} << 8;
  const std::size_t miniHeight = mini[2] | std::size_t{mini[3]} << 8;
  for (std::size_t j = 0; j < miniHeight; ++j) {
    for (std::size_t i = 0; i < miniWidth; ++i) {
      // File offset of the top left tile of the 2x2 block under mini tile (i, j). With a width of
      // 1024, j = 1 and i = 3 give 4 + 2048 + 6 = 2058.
      const std::size_t tl = 4 + 2 * j * width + 2 * i;
      const std::uint8_t block[4] = {map[tl], map[tl + width], map[tl + 1], map[tl + width + 1]};
      // The first water tile wins, in the order top left, bottom left, top right, bottom right; an
      // all-land block gives its bottom right tile. The block 0x85, 0x22, 0x03, 0x90 therefore
      // gives 0x22. The order matters whenever a block holds more than one water tile.
      std::uint8_t copy = block[3];
      for (const std::uint8_t b : block) {
        if (!(b & 0x80)) {
          copy = b;
          break;
        }
      }
      mini[4 + j * miniWidth + i] = copy;
    }
  }
}

int selfCheck(const Options& o) {
  const Paths paths(o.dir);
  // The untouched output must pass first; otherwise a failure reported later could not be put down
  // to the damage.
  for (const char* phase : {"write", "run", "check", "thumb"}) {
    if (timedPhase(phase, o) != 0) {
      std::printf("self-check: the %s phase failed on the tool's own output\n", phase);
      return 1;
    }
  }
  const std::vector<std::uint8_t> map = load(paths.map), mini = load(paths.mini);
  const std::uint32_t width = map[0] | std::uint32_t{map[1]} << 8;

  // Builds an apply function that changes the first matching tile of the full map. It captures by
  // value because it outlives this call inside a Damage, and change is a plain function pointer,
  // so only lambdas without captures fit there.
  auto edit = [](const std::function<bool(std::uint8_t)>& pick,
                 std::uint8_t (*change)(std::uint8_t)) {
    return [pick, change](std::vector<std::uint8_t>& m, std::vector<std::uint8_t>&) {
      const std::size_t at = findTile(m, pick);
      if (at == 0) return false;
      m[at] = change(m[at]);
      return true;
    };
  };
  // Bit 0x80 marks land, 0x40 the shoreline and 0x20 the ocean; the low five bits hold the
  // distance or elevation code.
  auto water = [](std::uint8_t b) { return (b & 0x80) == 0; };
  const std::vector<Damage> damages = {
      {"distance code raised by 2 on water off the shore",
       edit(
           [&](std::uint8_t b) {
             // The upper bound keeps the sum within the five code bits: 28 + 2 = 30, so nothing
             // carries into the ocean flag.
             return water(b) && !(b & 0x40) && (b & 0x1F) >= 2 && (b & 0x1F) <= 28;
           },
           [](std::uint8_t b) { return static_cast<std::uint8_t>(b + 2); })},
      {"distance code lowered by 1 on water off the shore",
       edit(
           [&](std::uint8_t b) {
             // At least 3, so the lowered code is still 2 or more and no borrow reaches the flags.
             return water(b) && !(b & 0x40) && (b & 0x1F) >= 3 && (b & 0x1F) <= 29;
           },
           [](std::uint8_t b) { return static_cast<std::uint8_t>(b - 1); })},
      {"shoreline flag cleared on water",
       edit([&](std::uint8_t b) { return water(b) && (b & 0x40); },
            [](std::uint8_t b) { return static_cast<std::uint8_t>(b & ~0x40); })},
      {"shoreline flag cleared on land",
       edit([](std::uint8_t b) { return (b & 0x80) && (b & 0x40); },
            [](std::uint8_t b) { return static_cast<std::uint8_t>(b & ~0x40); })},
      {"ocean flag set on one lake tile",
       edit([&](std::uint8_t b) { return water(b) && !(b & 0x20); },
            [](std::uint8_t b) { return static_cast<std::uint8_t>(b | 0x20); })},
      {"land elevation code raised by 1",
       edit([](std::uint8_t b) { return (b & 0x80) && (b & 0x1F) < 30; },
            [](std::uint8_t b) { return static_cast<std::uint8_t>(b + 1); })},
      {"one deep-sea tile turned to land",
       edit([&](std::uint8_t b) { return water(b) && (b & 0x1F) >= 5; },
            [](std::uint8_t) { return std::uint8_t{0x80}; })},
      {"one mini tile's kind flipped",
       [](std::vector<std::uint8_t>&, std::vector<std::uint8_t>& m) {
         // Picks a tile near the middle, with the remainder keeping the index inside the tile
         // data. For a file of 262148 bytes it is 4 + 131074 % 262144 = 131078.
         m[4 + m.size() / 2 % (m.size() - 4)] ^= 0x80;
         return true;
       }},
      {"header width off by one",
       [](std::vector<std::uint8_t>& m, std::vector<std::uint8_t>&) {
         // Changes the low byte of the width only, so 1024 reads as 1025 while the amount of tile
         // data stays the same.
         ++m[0];
         return true;
       }},
      {"a whole lake flagged as ocean, in the mini map too",
       [width](std::vector<std::uint8_t>& m, std::vector<std::uint8_t>& miniMap) {
         const std::size_t start =
             findTile(m, [](std::uint8_t b) { return !(b & 0x80) && !(b & 0x20); });
         if (start == 0) return false;
         const std::size_t tiles = m.size() - 4;
         // The flood fill works on tile indices, hence start - 4, and adds the 4 back at each
         // access to the map.
         std::deque<std::size_t> queue{start - 4};
         m[start] |= 0x20;
         while (!queue.empty()) {
           const std::size_t i = queue.front();
           queue.pop_front();
           const std::size_t x = i % width;
           // SIZE_MAX stands for a neighbour beyond an edge and is rejected by the n >= tiles
           // test, as is i + width below the last row. The tests on x stop the fill from wrapping:
           // at width 1024, tiles 1023 and 1024 are adjacent in the file but not on the map.
           const std::size_t next[] = {x > 0 ? i - 1 : SIZE_MAX, x + 1 < width ? i + 1 : SIZE_MAX,
                                       i >= width ? i - width : SIZE_MAX, i + width};
           for (const std::size_t n : next) {
             if (n >= tiles || (m[4 + n] & 0x80) || (m[4 + n] & 0x20)) continue;
             // The flag doubles as the visited mark. Setting it before the push means no tile is
             // queued twice.
             m[4 + n] |= 0x20;
             queue.push_back(n);
           }
         }
         // Without this the mini map would disagree with the full one, and the damage could be
         // caught by that mismatch instead of by the rules about lakes and ocean.
         remakeMini(m, miniMap);
         return true;
       }},
      {"island threshold taken as 31 (30-tile islands must then fail)",
       [](std::vector<std::uint8_t>&, std::vector<std::uint8_t>&) { return true; },
       {31, 200}},
      {"lake threshold taken as 201 (200-tile lakes must then fail)",
       [](std::vector<std::uint8_t>&, std::vector<std::uint8_t>&) { return true; },
       {30, 201}},
  };

  const std::string damagedMap = o.dir + "/Damaged.bin", damagedMini = o.dir + "/DamagedMini.bin";
  MapSource source(o.width, o.height);
  int missed = 0;
  for (const Damage& damage : damages) {
    std::vector<std::uint8_t> m = map, n = mini;
    // A damage that finds no suitable tile counts as missed, so a map too small or too plain to
    // try everything can't pass the self-check.
    if (!damage.apply(m, n)) {
      std::printf("self-check: no tile for \"%s\"\n", damage.what);
      ++missed;
      continue;
    }
    if (!writeWholeFile(damagedMap, m) || !writeWholeFile(damagedMini, n)) return 1;
    const CheckReport report = checkPackedMap(damagedMap, damagedMini, &source, damage.limits);
    if (report.failures == 0) {
      std::printf("self-check: MISSED %s\n", damage.what);
      ++missed;
    } else {
      std::printf("self-check: caught %s (%llu failures), first: %s\n", damage.what,
                  static_cast<unsigned long long>(report.failures),
                  report.firstFailures[0].c_str());
    }
  }
  std::remove(damagedMap.c_str());
  std::remove(damagedMini.c_str());
  std::printf("self-check: %s\n", missed == 0 ? "every damage caught" : "some damage missed");
  return missed == 0 ? 0 : 1;
}

// Takes "1024" for a square or "4000x1800". Text left after the number, as in "10k", is refused,
// and the upper limit is what the two-byte header fields can hold. The options change only on
// success.
bool parseSize(const char* text, Options& o) {
  unsigned long w = 0, h = 0;
  char* end = nullptr;
  w = std::strtoul(text, &end, 10);
  h = w;
  if (*end == 'x') h = std::strtoul(end + 1, &end, 10);
  if (*end != '\0' || w < 2 || h < 2 || w > 65535 || h > 65535) return false;
  o.width = static_cast<std::uint32_t>(w);
  o.height = static_cast<std::uint32_t>(h);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  bool sizeGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc && parseSize(argv[i + 1], o)) {
      sizeGiven = true;
      ++i;
    } else if (arg == "--dir" && i + 1 < argc) {
      o.dir = argv[++i];
    } else if (arg == "--phase" && i + 1 < argc) {
      o.phase = argv[++i];
    } else if (arg == "--self-check") {
      o.selfCheck = true;
    } else {
      std::fprintf(stderr,
                   "usage: largest_map [--size N|WxH] [--dir DIR] "
                   "[--phase write|run|check|thumb|generate|all]\n"
                   "       largest_map --self-check [--size N|WxH] [--dir DIR]\n");
      return 2;
    }
  }
  if (o.selfCheck && !sizeGiven) o.width = o.height = 1024;
  std::error_code ignored;
  std::filesystem::create_directories(Paths(o.dir).maps, ignored);
  // Absolute, since the run phase makes it the working directory.
  o.dir = std::filesystem::absolute(o.dir).lexically_normal().string();
  std::printf("map %ux%u (%.1f megapixels) in %s\n", o.width, o.height, pixelsOf(o) / 1e6,
              o.dir.c_str());
  if (o.selfCheck) return selfCheck(o);
  if (o.phase != "all") return timedPhase(o.phase, o);
  for (const char* phase : {"write", "run", "check", "thumb"}) {
    if (timedPhase(phase, o) != 0) return 1;
  }
  return 0;
}
