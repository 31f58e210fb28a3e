// Arbitrary bytes through the whole pipeline: decode, passes, mini map, thumbnail raster, packing.
// Built with libFuzzer as a fuzzer, and without it as a replay program the test suite runs over the
// seed corpus and the crashers folder.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "decode/png_decoder.h"
#include "fuzz_target.h"
#include "pipeline/memory_budget.h"
#include "support/log_capture.h"
#include "support/png_chunks.h"
#include "terrain_gen.h"

using namespace terrain;
using namespace terrain::test_support;

namespace {

// Keeps every accepted image near a megapixel, so the fuzzer explores inputs instead of
// allocating for large ones.
constexpr std::uint64_t fuzzMemoryLimit = 20ULL << 20;

void require(bool condition) {
  if (!condition) std::abort();
}

void runOne(std::vector<std::uint8_t> bytes) {
  const LogCapture quiet;
  const auto header = readPngHeader(bytes);
  auto result = GenerateMap(GeneratorArgs{
      .Name = "Fuzz", .ImageBuffer = std::move(bytes), .MapInfo = "", .RemoveSmall = true});
  if (!result) {
    require(!result.error().message.empty());
    return;
  }
  // What a successful map must look like, whatever the input was.
  require(header.has_value());
  const std::uint64_t width = header->width;
  const std::uint64_t height = header->height;
  require(result->Map.size() == 4 + width * height);
  require(result->MiniMap.size() == 4 + (width / 2) * (height / 2));
  require(result->Thumb.width == static_cast<std::int64_t>(std::max<std::uint64_t>(1, width / 4)));
  require(result->Thumb.height ==
          static_cast<std::int64_t>(std::max<std::uint64_t>(1, height / 4)));
  require(result->Thumb.pixels.size() ==
          static_cast<std::size_t>(4 * result->Thumb.width * result->Thumb.height));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    setMemoryLimit(fuzzMemoryLimit);
    return true;
  }();
  (void)ready;

  std::vector<std::uint8_t> bytes(data, data + size);
  std::vector<std::uint8_t> repaired = withRepairedChecksums(bytes);
  if (repaired != bytes) runOne(std::move(repaired));
  runOne(std::move(bytes));
  return 0;
}
