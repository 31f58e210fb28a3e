#include "core/row_bands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "support/band_splits.h"

using namespace terrain;
using namespace terrain::test_support;

namespace {

// Under every split: as many bands as splitBands gives, each non-empty, consecutive from row 0 to
// the last, differing in size by at most one; forEach calls each band once, with its own rows, on
// the split's pool.
TEST(RowBands, BandsCoverTheRowsInOrderAndEachRunsOnce) {
  for (const std::int64_t rows : {1, 2, 7, 64, 1000}) {
    for (const NamedSplit& s : bandSplits(rows)) {
      SCOPED_TRACE(std::to_string(rows) + " rows, " + s.name);
      const RowBands bands(s.split, rows, 3);
      EXPECT_EQ(bands.count(), splitBands(s.split, rows, 3));
      EXPECT_EQ(&bands.pool(), s.split.pool);
      std::int64_t next = 0;
      std::int64_t least = rows;
      std::int64_t most = 0;
      for (std::int64_t b = 0; b < bands.count(); ++b) {
        const RowRange band = bands.rows(b);
        EXPECT_EQ(band.begin, next);
        EXPECT_LT(band.begin, band.end);
        least = std::min(least, band.end - band.begin);
        most = std::max(most, band.end - band.begin);
        next = band.end;
      }
      EXPECT_EQ(next, rows);
      EXPECT_LE(most - least, 1);

      std::vector<std::atomic<int>> calls(bands.size());
      bands.forEach([&](std::int64_t b, RowRange band) {
        ++calls[static_cast<std::size_t>(b)];
        EXPECT_EQ(band.begin, bands.rows(b).begin);
        EXPECT_EQ(band.end, bands.rows(b).end);
      });
      for (const std::atomic<int>& c : calls) EXPECT_EQ(c.load(), 1);
    }
  }
}

// No rows, no bands: forEach calls nothing; the shared pool when the split names none.
TEST(RowBands, EmptyRangeHasNoBandsAndTheDefaultPoolIsTheShared) {
  const RowBands none(Split{}, 0, 100);
  EXPECT_EQ(none.count(), 0);
  EXPECT_EQ(&none.pool(), &BandPool::shared());
  int calls = 0;
  none.forEach([&](std::int64_t, RowRange) { ++calls; });
  EXPECT_EQ(calls, 0);
}

}  // namespace
