/*
 * Tunes and trims glibc's malloc; with other C libraries both functions are empty.
 */
#include "core/malloc_policy.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace terrain {

// mallopt takes int values; 8 MiB fits the cast.
void setMallocPolicy() {
#if defined(__GLIBC__)
  ::mallopt(M_ARENA_MAX, mallocArenas);
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(separatelyMappedBytes));
  ::mallopt(M_TRIM_THRESHOLD, mallocTrimThreshold);
#endif
}

// The 0 asks for no spare padding at the heap's top.
void releaseFreeMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace terrain
