// The one way a broken invariant ends the process: a line on standard error naming the broken
// condition and where it was checked, then abort(), so that a debugger or a sanitizer sees the
// stack. For programming faults only; bad input is an error value, never this.
#pragma once

#include <string_view>

namespace terrain {

// (__builtin_FILE/LINE rather than std::source_location: clang 14 has no support for the latter.)
[[noreturn]] void invariantBroken(std::string_view what, const char* file = __builtin_FILE(),
                                  int line = __builtin_LINE());

constexpr void requireInvariant(bool holds, std::string_view what,
                                const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (!holds) invariantBroken(what, file, line);
}

}  // namespace terrain
