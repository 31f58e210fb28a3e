// The whole of GenerateMap on generated maps from 1 to 256 megapixels: time per pixel should stay
// flat as maps grow (every stage is linear in the number of tiles). Also reports the map's peak
// memory: the growth of the resident set during the last call, per source pixel.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "core/logger.h"
#include "synthetic_png.h"
#include "terrain_pipeline.h"

namespace {

// Peak and current resident set of this process, in bytes (0 where /proc is not there).
std::uint64_t statusBytes(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// Starts a new peak: the kernel sets the peak resident set back to the current one.
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_GenerateMap(benchmark::State& state) {
  const double pixels = static_cast<double>(state.range(0)) * 1e6;
  // Two to one, like most of the shipped maps.
  const auto height = static_cast<std::uint32_t>(std::sqrt(pixels / 2));
  const auto width = 2 * height;
  const std::vector<std::uint8_t> png = synthetic::mapPng(width, height, false, true);
  // Large blocks always from fresh mappings, returned when freed: otherwise the allocator keeps
  // freed blocks for reuse and a later map's growth hides in memory the process already had.
  ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  std::vector<std::string> logs;
  setLogCapture(&logs);
  std::uint64_t peakGrowth = 0;
  for (auto _ : state) {
    resetPeak();
    const std::uint64_t before = statusBytes("VmRSS");
    auto result = GenerateMap(
        GeneratorArgs{.Name = "Bench", .ImageBuffer = png, .MapInfo = "", .RemoveSmall = true});
    if (!result) {
      state.SkipWithError(result.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(result->Map.data());
    peakGrowth = std::max(peakGrowth, statusBytes("VmHWM") - before);
    logs.clear();
  }
  setLogCapture(nullptr);
  const double tiles = static_cast<double>(width) * height;
  state.SetItemsProcessed(
      static_cast<std::int64_t>(static_cast<double>(state.iterations()) * tiles));
  state.counters["ns_per_pixel"] =
      benchmark::Counter(tiles * static_cast<double>(state.iterations()) * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["peak_bytes_per_pixel"] = static_cast<double>(peakGrowth) / tiles;
}

BENCHMARK(BM_GenerateMap)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
