// Figures of this process from /proc/self/status, for the benchmarks that report memory.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace bench {

// A "Field:   123 kB" line (VmRSS, VmHWM, ...) in bytes; 0 where /proc is not there.
inline std::uint64_t statusBytes(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

}  // namespace bench
