// The whole of GenerateMap on generated maps from 1 to 64 megapixels: time per pixel should stay
// flat as maps grow (every stage is linear in the number of tiles).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/logger.h"
#include "synthetic_png.h"
#include "terrain_pipeline.h"

namespace {

void BM_GenerateMap(benchmark::State& state) {
  const double pixels = static_cast<double>(state.range(0)) * 1e6;
  // Two to one, like most of the shipped maps.
  const auto height = static_cast<std::uint32_t>(std::sqrt(pixels / 2));
  const auto width = 2 * height;
  const std::vector<std::uint8_t> png = synthetic::mapPng(width, height, false, true);
  std::vector<std::string> logs;
  setLogCapture(&logs);
  for (auto _ : state) {
    auto result = GenerateMap(
        GeneratorArgs{.Name = "Bench", .ImageBuffer = png, .MapInfo = "", .RemoveSmall = true});
    if (!result) {
      state.SkipWithError(result.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(result->Map.data());
    logs.clear();
  }
  setLogCapture(nullptr);
  const double tiles = static_cast<double>(width) * height;
  state.SetItemsProcessed(
      static_cast<std::int64_t>(static_cast<double>(state.iterations()) * tiles));
  state.counters["ns_per_pixel"] =
      benchmark::Counter(tiles * static_cast<double>(state.iterations()) * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_GenerateMap)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
