// Refusing a map that cannot fit before allocating for it: a clear error for that map instead of
// the whole batch being killed by the kernel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace terrain {

// Upper estimate of one map's peak working set: per source pixel, the grid (1 byte, later the
// packed full map), the mini grid (1/4, later the packed mini map), the thumbnail raster (1/4) and
// libwebp's buffers for its encoding (3/4 allowed; the measured peaks are in bench/README.md),
// plus a fixed part for libwebp and the decoder's rows. An interlaced image also keeps the pixels
// of its first six passes (2 bytes for every other pixel) until the last pass arrives.
inline constexpr std::uint64_t workingSetHalfBytesPerPixel = 5;
inline constexpr std::uint64_t interlacedExtraHalfBytesPerPixel = 2;
inline constexpr std::uint64_t workingSetFixedBytes = std::uint64_t{16} << 20;

std::uint64_t estimatedWorkingSet(std::uint64_t width, std::uint64_t height, bool interlaced);

// What this process can still get now: the memory the system has available, lowered by what is
// left under its memory cgroup's limit and under the address-space and data rlimits. A limit
// installed with setMemoryLimit takes precedence. When less than `wanted` is left, the free
// memory malloc keeps for reuse is first given back to the kernel and the figure read again, so
// that what earlier maps left for reuse never refuses a map.
std::uint64_t availableMemory(std::uint64_t wanted = 0);

// What availableMemory is made of, in bytes; `unknown` where a figure is missing or unlimited.
struct MemorySources {
  static constexpr std::uint64_t unknown = UINT64_MAX;
  std::uint64_t systemAvailable = unknown;  // MemAvailable of /proc/meminfo
  std::uint64_t cgroupMax = unknown;        // memory cgroup limit (readCgroupMemory)
  std::uint64_t cgroupCurrent = unknown;    // and use
  std::uint64_t addressSpaceLimit = unknown;
  std::uint64_t addressSpaceUsed = unknown;  // VmSize
  std::uint64_t dataLimit = unknown;
  std::uint64_t dataUsed = unknown;  // VmData
};
MemorySources readMemorySources();

// The memory cgroup limit the kernel holds the process to, and the use counted against it that
// cannot be reclaimed (less inactive_file, clean page cache). `root` is where cgroups are mounted
// (/sys/fs/cgroup) and `selfCgroup` the text of /proc/self/cgroup. Version 2: memory.max,
// memory.current and memory.stat of the process's own group (its "0::" path) and of every group
// above it to the root, the level that leaves least. Otherwise version 1: the process's memory
// cgroup under root/memory, or root/memory itself, memory.limit_in_bytes lowered by memory.stat's
// hierarchical_memory_limit (the least of its ancestors'), memory.usage_in_bytes less
// total_inactive_file.
struct CgroupMemory {
  std::uint64_t max = MemorySources::unknown;
  std::uint64_t current = MemorySources::unknown;
};
CgroupMemory readCgroupMemory(const std::string& root, std::string_view selfCgroup);
std::uint64_t memoryLeft(const MemorySources& sources);

// The value of a "Name:   123 kB" line of /proc/meminfo or /proc/self/status text, in bytes.
std::uint64_t kibField(std::string_view text, std::string_view name);

// Lowers the limit for tests and the fuzzer; 0 restores the machine's own.
void setMemoryLimit(std::uint64_t bytes);

// What one map holds of the budget all maps of the process share; given back when it goes.
struct MemoryHold {
  std::uint64_t bytes = 0;
  MemoryHold() = default;
  MemoryHold(const MemoryHold&) = delete;
  MemoryHold& operator=(const MemoryHold&) = delete;
  ~MemoryHold();
};

// Takes `bytes` into `hold` from the shared budget: availableMemory as it was when no map held
// any, less what the maps hold now. Waits while other maps hold what is missing, since a memory
// cgroup kills the process rather than fail an allocation, and maps that each fit can together
// pass its limit. Returns nothing once taken, or the memory there is for this map alone when
// even that is less than `bytes`.
std::optional<std::uint64_t> takeMemory(std::uint64_t bytes, MemoryHold& hold);

// The hold of the map running on this thread (MapMemoryScope), if any: a map keeps what it took
// until its files are written, not only while it is generated.
MemoryHold* mapMemoryHold();
class MapMemoryScope {
 public:
  MapMemoryScope();
  MapMemoryScope(const MapMemoryScope&) = delete;
  MapMemoryScope& operator=(const MapMemoryScope&) = delete;
  ~MapMemoryScope();

 private:
  MemoryHold hold_;
  MemoryHold* previous_;
};

}  // namespace terrain
