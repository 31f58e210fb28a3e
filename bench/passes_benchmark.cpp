// Throughput of the cleaning and annotation passes on map-like terrain of 1, 4 and 16
// megapixels, and on a map of a million one-tile lakes that would expose any superlinear step.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "grid/terrain_grid.h"
#include "passes/shoreline.h"
#include "passes/small_islands.h"
#include "passes/water_bodies.h"
#include "support/grid_tiles.h"
#include "support/log_capture.h"

using namespace terrain;
using namespace terrain::test_support;

namespace {

// Smooth value noise over a lattice of `cell` tiles.
class ValueNoise {
 public:
  ValueNoise(std::int64_t width, std::int64_t height, std::int64_t cell, std::mt19937& rng)
      : cell_(cell),
        columns_(width / cell + 2),
        values_(static_cast<std::size_t>(columns_ * (height / cell + 2))) {
    std::uniform_real_distribution<double> value(0, 1);
    for (double& v : values_) v = value(rng);
  }
  double at(std::int64_t x, std::int64_t y) const {
    const std::int64_t cx = x / cell_, cy = y / cell_;
    const double fx = smooth(static_cast<double>(x % cell_) / static_cast<double>(cell_));
    const double fy = smooth(static_cast<double>(y % cell_) / static_cast<double>(cell_));
    const double top = lerp(lattice(cx, cy), lattice(cx + 1, cy), fx);
    const double bottom = lerp(lattice(cx, cy + 1), lattice(cx + 1, cy + 1), fx);
    return lerp(top, bottom, fy);
  }

 private:
  static double smooth(double t) { return t * t * (3 - 2 * t); }
  static double lerp(double a, double b, double t) { return a + (b - a) * t; }
  double lattice(std::int64_t cx, std::int64_t cy) const {
    return values_[static_cast<std::size_t>(cy * columns_ + cx)];
  }
  std::int64_t cell_;
  std::int64_t columns_;
  std::vector<double> values_;
};

// Continents and seas from three octaves of noise, coastlines with bays and small islands and
// lakes where the noise hovers at the threshold, and sprinkled specks of either kind.
TerrainGrid mapLikeTerrain(std::int64_t side) {
  std::mt19937 rng(static_cast<std::uint32_t>(side));
  const ValueNoise coarse(side, side, side / 4, rng), middle(side, side, 48, rng),
      fine(side, side, 7, rng);
  TerrainGrid grid = landGrid(side, side);
  std::bernoulli_distribution speck(0.002);
  std::uniform_int_distribution<int> halfSteps(0, 60);
  for (std::int64_t x = 0; x < side; ++x) {
    for (std::int64_t y = 0; y < side; ++y) {
      const double h = 0.6 * coarse.at(x, y) + 0.3 * middle.at(x, y) + 0.1 * fine.at(x, y);
      bool land = h > 0.5;
      if (speck(rng)) land = !land;
      setTileAt(grid, x, y,
                {.Type = land ? Land : Water, .Magnitude = land ? 0.5 * halfSteps(rng) : 0});
    }
  }
  return grid;
}

// Land with a water tile at every other column of every other row, and one open sea along the
// left edge: a million one-tile lakes per 4 megapixels.
TerrainGrid pinholeLakes(std::int64_t side) {
  TerrainGrid grid = landGrid(side, side);
  for (std::int64_t x = 0; x < side; ++x) {
    for (std::int64_t y = 0; y < side; ++y) {
      const bool sea = x < side / 16;
      at(grid, x, y) = sea || (x % 2 == 0 && y % 2 == 0) ? tilebits::water : tilebits::land;
    }
  }
  return grid;
}

// The inverse: one-tile islands scattered through open water.
TerrainGrid pinholeIslands(std::int64_t side) {
  TerrainGrid grid = pinholeLakes(side);
  for (std::uint8_t& t : grid.tiles()) t = t == tilebits::land ? tilebits::water : tilebits::land;
  return grid;
}

enum class Stage { Raw, IslandsRemoved, WaterDone };

// Inputs are built once per size and stage and kept for the whole run.
const TerrainGrid& input(std::int64_t side, Stage stage, bool pinholes) {
  static std::map<std::tuple<std::int64_t, Stage, bool>, TerrainGrid> cache;
  const auto key = std::tuple{side, stage, pinholes};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  const test_support::LogCapture quiet;
  TerrainGrid grid;
  if (stage == Stage::Raw) {
    grid = pinholes ? pinholeLakes(side) : mapLikeTerrain(side);
  } else {
    grid = input(side, Stage::Raw, pinholes);
    removeSmallIslands(grid, !pinholes);
    if (stage == Stage::WaterDone) processWater(grid, true);
  }
  return cache.emplace(key, std::move(grid)).first->second;
}

// Times `pass` on a fresh copy of `source` per iteration; the copy is not timed.
template <typename Pass>
void runPass(benchmark::State& state, const TerrainGrid& source, Pass pass) {
  test_support::LogCapture quiet;
  TerrainGrid grid;
  for (auto _ : state) {
    state.PauseTiming();
    grid = source;
    quiet.clear();
    state.ResumeTiming();
    pass(grid);
    benchmark::DoNotOptimize(grid.bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * source.width * source.height);
}

void BM_RemoveSmallIslands(benchmark::State& state) {
  runPass(state, input(state.range(0), Stage::Raw, false),
          [](TerrainGrid& g) { removeSmallIslands(g, true); });
}

void BM_ProcessWater(benchmark::State& state) {
  runPass(state, input(state.range(0), Stage::IslandsRemoved, false),
          [](TerrainGrid& g) { processWater(g, true); });
}

void BM_ProcessShore(benchmark::State& state) {
  runPass(state, input(state.range(0), Stage::WaterDone, false),
          [](TerrainGrid& g) { processShore(g); });
}

void BM_ProcessDistToLand(benchmark::State& state) {
  runPass(state, input(state.range(0), Stage::WaterDone, false),
          [](TerrainGrid& g) { processDistToLand(g); });
}

void BM_PinholeLakes_ProcessWater(benchmark::State& state) {
  runPass(state, input(state.range(0), Stage::Raw, true),
          [](TerrainGrid& g) { processWater(g, true); });
}

void BM_PinholeIslands_RemoveSmallIslands(benchmark::State& state) {
  const TerrainGrid source = pinholeIslands(state.range(0));
  runPass(state, source, [](TerrainGrid& g) { removeSmallIslands(g, true); });
}

// 1, 4 and 16 megapixels.
void mapSizes(benchmark::internal::Benchmark* b) {
  b->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_RemoveSmallIslands)->Apply(mapSizes);
BENCHMARK(BM_ProcessWater)->Apply(mapSizes);
BENCHMARK(BM_ProcessShore)->Apply(mapSizes);
BENCHMARK(BM_ProcessDistToLand)->Apply(mapSizes);
BENCHMARK(BM_PinholeLakes_ProcessWater)
    ->Arg(1024)
    ->Arg(2048)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PinholeIslands_RemoveSmallIslands)
    ->Arg(1024)
    ->Arg(2048)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
