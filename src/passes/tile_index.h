// Tiles are addressed by 32-bit linear indices inside the passes: half the memory of 64-bit
// indices for the region lists and queues that can hold most of a map.
#pragma once

#include <cstdint>
#include <limits>

#include "core/logger.h"

using TileIndex = std::uint32_t;

// Every grid a packed file can describe (at most 65535 x 65535 tiles) fits, border included,
// save the very largest; such a grid would need well over 100 GB anyway.
inline void requireIndexable(std::int64_t cells) {
  if (cells < 0 || cells > std::int64_t{std::numeric_limits<TileIndex>::max()}) {
    logFatal("terrain grid too large for 32-bit tile indices");
  }
}
