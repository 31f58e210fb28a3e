// Gives the memory malloc holds free back to the system, where the C library can (glibc's
// malloc_trim); elsewhere (the browser build's heap, which never shrinks) it does nothing.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace terrain {

inline void releaseFreeMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace terrain
