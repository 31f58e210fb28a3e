// Refusing a map that cannot fit before allocating for it: a clear error for that map instead of
// the whole batch being killed by the kernel.
#pragma once

#include <cstdint>

// Upper estimate of one map's peak working set: the full grid (32 bytes a tile), the mini grid,
// the decoded codes, the packed buffers and the passes' scratch.
inline constexpr std::uint64_t workingSetBytesPerPixel = 48;

std::uint64_t estimatedWorkingSet(std::uint64_t width, std::uint64_t height);

// What this process can count on: physical memory, lowered by a cgroup limit or an address-space
// or data rlimit when one is set. A limit installed with setMemoryLimit takes precedence.
std::uint64_t availableMemory();

// Lowers the limit for tests and the fuzzer; 0 restores the machine's own.
void setMemoryLimit(std::uint64_t bytes);
