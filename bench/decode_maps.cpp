// The decode floor: reads and decodes every shipped map with the project's decoder, one thread per
// map as the batch does, and nothing else (no grid, no passes). Prints the wall time and the total
// number of source pixels, for bench/run_batch.sh.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/file_io.h"
#include "decode/png_decoder.h"
#include "driver/batch.h"

using namespace terrain;

int main() {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::uint64_t> pixels(maps.size());
  std::vector<int> failed(maps.size());
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < maps.size(); ++i) {
      threads.emplace_back([i, &pixels, &failed] {
        const std::string path = "resources/maps/" + std::string(maps[i]) + ".png";
        auto bytes = readWholeFile(path);
        auto header = bytes ? decodePng(*bytes, [](std::uint32_t, std::span<const std::uint8_t>) {})
                            : terrain::unexpected(bytes.error());
        if (!header) {
          std::fprintf(stderr, "%s: %s\n", path.c_str(), header.error().message.c_str());
          failed[i] = 1;
          return;
        }
        pixels[i] = static_cast<std::uint64_t>(header->width) * header->height;
      });
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < maps.size(); ++i) {
    if (failed[i]) return 1;
    total += pixels[i];
  }
  std::printf("decode_seconds %.4f\npixels %llu\n", seconds,
              static_cast<unsigned long long>(total));
  return 0;
}
