// Decoding map-sized PNGs: the floor under every map's processing time.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "decode/png_decoder.h"
#include "synthetic_png.h"

using namespace terrain;

namespace {

using synthetic::mapPng;

// The timed loop: decode `png` whole, touching one byte of every row so none is optimised away.
void decodeEachIteration(benchmark::State& state, const std::vector<std::uint8_t>& png) {
  for (auto _ : state) {
    std::uint32_t checksum = 0;
    auto decoded = decodePng(png, [&](std::uint32_t, std::span<const std::uint8_t> pairs) {
      checksum += pairs[pairs.size() / 2 + 1];
    });
    if (!decoded) {
      state.SkipWithError(decoded.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(checksum);
  }
}

void BM_DecodePng(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const auto height = static_cast<std::uint32_t>(state.range(1));
  const bool withAlpha = state.range(2) != 0;
  const std::vector<std::uint8_t> png = mapPng(width, height, withAlpha);
  decodeEachIteration(state, png);
  const auto pixels = static_cast<std::int64_t>(width) * height;
  state.SetItemsProcessed(state.iterations() * pixels);
  // Raw pixel bytes, so the rate reads as MB/s of decoded image.
  state.SetBytesProcessed(state.iterations() * pixels * (withAlpha ? 4 : 3));
  state.counters["png_MB"] = static_cast<double>(png.size()) / 1e6;
}

BENCHMARK(BM_DecodePng)
    ->ArgNames({"w", "h", "alpha"})
    ->Args({4000, 1800, 0})
    ->Args({4000, 1800, 1})
    ->Args({5472, 3078, 0})
    ->Unit(benchmark::kMillisecond);

// The worst case for the inflater: noise whose every byte is a Huffman-coded literal (64 levels)
// or that zlib stores (256 levels), compressed at level 1; RGBA, 2000x2000.
void BM_DecodeNoisePng(benchmark::State& state) {
  const auto levels = static_cast<unsigned>(state.range(0));
  const std::vector<std::uint8_t> png = synthetic::noisePng(2000, 2000, levels);
  decodeEachIteration(state, png);
  state.SetBytesProcessed(state.iterations() * 2000 * 2000 * 4);
  state.counters["png_MB"] = static_cast<double>(png.size()) / 1e6;
}

BENCHMARK(BM_DecodeNoisePng)->ArgName("levels")->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
