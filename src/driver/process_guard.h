// What the process settles before it opens any file or starts a thread: standard streams that no
// output can take over, signals that end nothing, and per-thread reservations small enough for
// 25 threads under an address-space limit.
#pragma once

#include <cstddef>

namespace terrain {

// Stack of each map thread: a map job runs in 24 KiB in a release build, and the sanitizer
// builds run the whole suite within this (bench/README.md). The default would be the stack
// rlimit, usually 8 MiB, reserved per thread.
inline constexpr std::size_t mapThreadStackBytes = std::size_t{1} << 20;

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that no file opened later
// gets one of them; reads the time zone once, taking a zone that names a FIFO or a device (which
// could block the first log line for ever) for UTC; ignores SIGPIPE and SIGXFSZ, so that a reader
// that went away or a file size limit is an error of one write, not the end of the process; sets
// the malloc policy (core/malloc_policy.h) and the stack size of threads started from now on. Call
// first thing in main().
void guardProcess();

}  // namespace terrain
