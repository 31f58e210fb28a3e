// Replays files (or every file of the directories given) through the fuzz target, for the test
// suite and for reproducing a finding without libFuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "fuzz_target.h"
#include "support/scratch_files.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    const fs::path arg = argv[i];
    std::error_code ec;
    if (fs::is_directory(arg, ec)) {
      for (const auto& entry : fs::directory_iterator(arg)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else if (fs::is_regular_file(arg, ec)) {
      files.push_back(arg);
    } else {
      std::fprintf(stderr, "replay: %s: no such file or directory\n", argv[i]);
      return 1;
    }
  }
  for (const fs::path& file : files) {
    const std::vector<std::uint8_t> data = terrain::test_support::readFileBytes(file);
    LLVMFuzzerTestOneInput(data.data(), data.size());
  }
  std::printf("replayed %zu files\n", files.size());
  return files.empty() ? 1 : 0;
}
