// Memory that malloc keeps free for reuse, made and measured: for the tests of the code that has
// it given back. Not under the sanitizers, whose allocators keep freed memory their own way.
#pragma once

#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace terrain::test_support {

inline std::uint64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGE_SIZE));
}

// Blocks of 1 MiB written and freed with the arenas told to keep everything: `mebibytes` of
// resident memory that malloc holds free. The thresholds stay as set, as the batch sets them.
inline void holdFreedMemory(std::size_t mebibytes, std::size_t mmapThreshold) {
  constexpr std::size_t block = std::size_t{1} << 20;
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(mmapThreshold));
  ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
  std::vector<void*> blocks;
  for (std::size_t i = 0; i < mebibytes; ++i) {
    blocks.push_back(std::malloc(block));
    if (blocks.back() != nullptr) std::memset(blocks.back(), 1, block);
  }
  for (void* b : blocks) std::free(b);
}

}  // namespace terrain::test_support
