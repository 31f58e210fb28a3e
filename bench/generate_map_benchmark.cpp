// The whole of GenerateMap on generated maps from 1 to 256 megapixels: time per pixel should stay
// flat as maps grow (every stage is linear in the number of tiles). Besides wall time it reports
// the process's CPU time per source pixel, user and system apart, since the kernel's share (fresh
// pages) grows with the map, and the map's peak memory: the growth of the resident set during the
// last call, per source pixel; and the calling thread's share of the CPU. A size that the memory
// check would refuse is skipped, before its image is even made.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "pipeline/memory_budget.h"
#include "process_status.h"
#include "support/log_capture.h"
#include "synthetic_png.h"
#include "terrain_gen.h"

using namespace terrain;

namespace {

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// Starts a new peak: the kernel sets the peak resident set back to the current one.
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_GenerateMap(benchmark::State& state) {
  const auto pixels = static_cast<double>(state.range(0)) * 1024 * 1024;
  // Two to one, like most of the shipped maps.
  const auto height = static_cast<std::uint32_t>(std::sqrt(pixels / 2));
  const auto width = 2 * height;
  const double tiles = static_cast<double>(width) * height;

  const std::uint64_t needed = estimatedWorkingSet(width, height, false);
  const std::uint64_t available = availableMemory();
  if (needed > available) {
    const std::string why = "needs about " + std::to_string(needed >> 20) + " MiB, " +
                            std::to_string(available >> 20) + " MiB available";
    state.SkipWithError(why.c_str());
    return;
  }

  const std::vector<std::uint8_t> png = synthetic::mapPng(width, height, false, true);
  // Large blocks always from fresh mappings, returned when freed: otherwise the allocator keeps
  // freed blocks for reuse and a later map's growth hides in memory the process already had.
  ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  test_support::LogCapture logs;
  std::uint64_t peakGrowth = 0;
  rusage before{}, after{}, callerBefore{}, callerAfter{};
  ::getrusage(RUSAGE_SELF, &before);
  ::getrusage(RUSAGE_THREAD, &callerBefore);
  for (auto _ : state) {
    resetPeak();
    const std::uint64_t resident = bench::statusBytes("VmRSS");
    auto result = GenerateMap(
        GeneratorArgs{.Name = "Bench", .ImageBuffer = png, .MapInfo = "", .RemoveSmall = true});
    if (!result) {
      state.SkipWithError(result.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(result->Map.data());
    peakGrowth = std::max(peakGrowth, bench::statusBytes("VmHWM") - resident);
    logs.clear();
  }
  ::getrusage(RUSAGE_SELF, &after);
  ::getrusage(RUSAGE_THREAD, &callerAfter);
  const double processed = tiles * static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<std::int64_t>(processed));
  state.counters["ns_per_pixel"] = benchmark::Counter(
      processed * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // CPU of the whole process over the timed loop, so any thread GenerateMap starts counts too.
  const double user = seconds(after.ru_utime) - seconds(before.ru_utime);
  const double sys = seconds(after.ru_stime) - seconds(before.ru_stime);
  if (processed > 0) {
    state.counters["cpu_ns_per_pixel"] = (user + sys) * 1e9 / processed;
    state.counters["user_ns_per_pixel"] = user * 1e9 / processed;
    state.counters["sys_ns_per_pixel"] = sys * 1e9 / processed;
    // The calling thread's share of that CPU: a floor under wall / CPU whatever the load (on idle
    // cores the other threads' work overlaps with the caller's).
    const double caller = seconds(callerAfter.ru_utime) + seconds(callerAfter.ru_stime) -
                          seconds(callerBefore.ru_utime) - seconds(callerBefore.ru_stime);
    state.counters["caller_share"] = caller / (user + sys);
  }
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
