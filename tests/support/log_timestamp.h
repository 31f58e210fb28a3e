// The "YYYY/MM/DD HH:MM:SS " every line the program writes starts with, for tests that read its
// standard error.
#pragma once

#include <cstddef>
#include <string_view>

namespace terrain::test_support {

inline constexpr std::size_t timestampLength = std::string_view("2026/03/04 05:06:07 ").size();

// Whether `line` starts with a timestamp of that shape.
bool hasTimestamp(std::string_view line);

// The message after the timestamp; the whole line when it has none, so that a comparison with the
// expected message fails showing it.
std::string_view withoutTimestamp(std::string_view line);

}  // namespace terrain::test_support
