// The browser core's job natively, for comparison with the page: makeBrowserMap (the function the
// browser build's entry calls) on each named map, `runs` times, its wall time per run in ms.
// Usage: browser_core_native MAPS_DIR RUNS NAME...   (bench/browser_core.py runs it under
// `taskset -c <one cpu>`, so that the pool's threads share one core, as the page's one thread.)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "web/browser_map.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s MAPS_DIR RUNS NAME...\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const int runs = std::max(1, std::atoi(argv[2]));
  for (int i = 3; i < argc; ++i) {
    const std::string name = argv[i];
    std::ifstream in(folder + "/" + name + ".png", std::ios::binary);
    const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
    std::printf("%s", name.c_str());
    for (int run = 0; run < runs; ++run) {
      const auto start = std::chrono::steady_clock::now();
      const terrain::BrowserMap made =
          terrain::makeBrowserMap({.name = name, .png = png, .sourceLand = false});
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      if (!made.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), made.error.c_str());
        return 1;
      }
      std::printf(" %.1f", ms);
    }
    std::printf("\n");
  }
  return 0;
}
