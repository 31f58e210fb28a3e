// Checks what a cleaning pass recorded of the bodies it removed against the grid before and after.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "grid/terrain_grid.h"
#include "passes/corner_joins.h"
#include "support/band_splits.h"
#include "support/log_capture.h"
#include "support/reference_passes.h"

namespace terrain::test_support {

// The runs cover each tile whose kind the pass flipped exactly once and no other tile; tiles
// joined by an edge carry one number (they were one body); and there are as many numbers as
// bodies removed, so no two bodies share one.
inline void expectRunsAreTheRemovedBodies(const TerrainGrid& before, const TerrainGrid& after,
                                          const RemovedRuns& runs, std::int64_t removedBodies) {
  const std::int64_t width = before.width;
  const std::int64_t height = before.height;
  constexpr std::uint64_t none = UINT64_MAX;
  std::vector<std::uint64_t> number(static_cast<std::size_t>(width * height), none);
  std::vector<std::uint64_t> numbers;
  for (const RemovedRun& run : runs) {
    numbers.push_back(run.body);
    for (std::int64_t x = run.x; x < run.x + run.length; ++x) {
      std::uint64_t& n = number[static_cast<std::size_t>(run.y * width + x)];
      EXPECT_EQ(n, none) << "tile " << x << ", " << run.y << " recorded twice";
      n = run.body;
    }
  }
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      const std::uint64_t n = number[static_cast<std::size_t>(y * width + x)];
      const bool flipped = ((before.row(y)[x] ^ after.row(y)[x]) & tilebits::land) != 0;
      EXPECT_EQ(flipped, n != none) << "tile " << x << ", " << y;
      if (n == none) continue;
      if (x + 1 < width && number[static_cast<std::size_t>(y * width + x + 1)] != none) {
        EXPECT_EQ(number[static_cast<std::size_t>(y * width + x + 1)], n);
      }
      if (y + 1 < height && number[static_cast<std::size_t>((y + 1) * width + x)] != none) {
        EXPECT_EQ(number[static_cast<std::size_t>((y + 1) * width + x)], n);
      }
    }
  }
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(std::unique(numbers.begin(), numbers.end()) - numbers.begin(), removedBodies);
}

// The check above for `pass(grid, split, runs)`, which returns the bodies it removed, on random
// grids with `landShare` of land under every split: bodies cut by band edges keep one number.
template <typename Pass>
void expectRecordedRunsUnderEverySplit(double landShare, Pass&& pass) {
  std::mt19937 rng(30);
  std::int64_t recorded = 0;
  for (int round = 0; round < 12 && !::testing::Test::HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::uniform_int_distribution<std::int64_t> side(1, 60);
    const TerrainGrid original =
        reference::compact(reference::randomGrid(rng, side(rng), side(rng), landShare, round % 3));
    for (const NamedSplit& s : bandSplits(original.height)) {
      SCOPED_TRACE(s.name);
      TerrainGrid grid = reference::compact(reference::widen(original));
      RemovedRuns runs;
      LogCapture log;
      const std::int64_t removed = pass(grid, s.split, runs);
      expectRunsAreTheRemovedBodies(original, grid, runs, removed);
      recorded += static_cast<std::int64_t>(runs.size());
      if (::testing::Test::HasFailure()) break;
    }
  }
  EXPECT_GT(recorded, 0);
}

}  // namespace terrain::test_support
