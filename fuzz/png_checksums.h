// Most mutations break a chunk checksum and stop at the first chunk. Running each input a second
// time with every checksum recomputed lets them reach the inflater, the filters and beyond.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t> withRepairedChecksums(std::vector<std::uint8_t> png) {
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint32_t length = std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
                                 std::uint32_t{png[at + 2]} << 8 | png[at + 3];
    if (length > png.size() - at - 12) break;
    const auto crc = static_cast<std::uint32_t>(crc32(0L, png.data() + at + 4, length + 4));
    for (int i = 0; i < 4; ++i) {
      png[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
    at += 12 + std::size_t{length};
  }
  return png;
}
