// The ways a banded pass can be split, for tests that check every split against the serial or
// literal result: pools without workers, with one and with three (more threads than the machine
// has cores, so bands really overlap), and band counts at the edges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/band_pool.h"

namespace terrain::test_support {

struct NamedSplit {
  std::string name;
  Split split;
};

// For a pass over `items` (rows, columns or bytes): one band; two; three and seven (uneven
// bands); one item a band; more bands than items; and the pass's own choice. Each on each pool.
inline std::vector<NamedSplit> bandSplits(std::int64_t items) {
  static BandPool noWorkers(0);
  static BandPool oneWorker(1);
  static BandPool threeWorkers(3);
  std::vector<NamedSplit> splits;
  for (const auto& [poolName, pool] :
       {std::pair{"0 workers", &noWorkers}, std::pair{"1 worker", &oneWorker},
        std::pair{"3 workers", &threeWorkers}}) {
    for (const std::int64_t bands : {std::int64_t{1}, std::int64_t{2}, std::int64_t{3},
                                     std::int64_t{7}, items, items + 5, std::int64_t{0}}) {
      splits.push_back(
          {std::string(poolName) + ", " + std::to_string(bands) + " bands", Split{pool, bands}});
    }
  }
  return splits;
}

}  // namespace terrain::test_support
