// Checks a finished map's two packed files by rules that hold at every tile, reading them row by
// row so that a map of any size is checked in a few rows of memory:
// - headers and file sizes;
// - shoreline flags agree with the kinds of the four neighbours;
// - each water tile's distance code agrees with its neighbours' (the distance of a water tile off
//   the shore is one more than its nearest water neighbour's, and the code is that distance
//   halved, rounded up, capped at 31);
// - the ocean flag is the same across every water body, exactly one body carries it and it is
//   the largest (the first in column order among equals); land never carries it;
// - no land component under the island threshold and no other water body under the lake
//   threshold remains (components are labelled in one pass over the rows);
// - every mini tile is a copy of the first water tile of its 2x2 block, in the order top-left,
//   bottom-left, top-right, bottom-right, or of the bottom-right tile when the block is all land;
// - given the source, land elevation codes match the source pixels (0 for a former lake) and
//   the stamped shapes at the thresholds end as they must.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/large_map_source.h"

namespace terrain::test_support {

struct CheckLimits {
  std::uint64_t minIsland = 30;
  std::uint64_t minLake = 200;
};

struct CheckReport {
  std::uint64_t failures = 0;
  std::vector<std::string> firstFailures;  // the first few, with positions
  std::uint64_t landComponents = 0;
  std::uint64_t waterBodies = 0;
  std::uint64_t oceanTiles = 0;
  std::uint64_t miniTiles = 0;
  std::array<std::uint64_t, stampKinds> stamps{};  // stamps checked, by kind
};

// `source` may be null: then the checks that need the source image are skipped.
CheckReport checkPackedMap(const std::string& mapPath, const std::string& miniPath,
                           MapSource* source, CheckLimits limits = {});

}  // namespace terrain::test_support
