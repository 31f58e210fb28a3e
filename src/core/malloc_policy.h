// How the process has malloc keep and give back memory, in one place: few arenas, freed blocks
// kept in them for the next stage or map to reuse, and what they keep given back when it could
// cost a map. Glibc's malloc only; elsewhere (the browser build's heap, which never shrinks) the
// calls do nothing.
#pragma once

#include <cstddef>

namespace terrain {

// Glibc malloc arenas: each reserves 64 MiB of address space, and by default there can be eight
// per core. Two are plenty for 25 map threads (figures in bench/README.md).
inline constexpr int mallocArenas = 2;

// Blocks from this size on are mapped on their own by malloc, smaller ones come from its arenas
// and go back to them for reuse, so that one map's freed grid serves another's thumbnail encoding
// without fresh pages. Every buffer of the shipped maps is smaller (the largest grid is 7.2 MB).
inline constexpr std::size_t separatelyMappedBytes = std::size_t{8} << 20;

// Free memory an arena keeps at its top before it gives the rest back to the kernel, which bounds
// what reuse adds to the peak (figures in bench/README.md).
inline constexpr int mallocTrimThreshold = 8 << 20;

// Sets the three figures above; fixing the mapping threshold also stops glibc from moving it on
// its own. Called once, before any thread starts (guardProcess).
void setMallocPolicy();

// Gives what the arenas keep free back to the system (malloc_trim). Called where that memory could
// cost a map: before a buffer too large for the arenas is mapped (ByteBuffer::uninitialised) and
// before a map would be refused for memory (availableMemory).
void releaseFreeMemory();

}  // namespace terrain
