#include "passes/corner_joins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "passes/small_islands.h"
#include "passes/water_bodies.h"
#include "support/band_splits.h"
#include "support/log_capture.h"
#include "support/text_grid.h"

using namespace terrain;
using namespace terrain::test_support;

namespace {

// A grid of `fill` with `pieces` pieces of the other kind down a diagonal: each `run` tiles wide,
// the next starting one row down and just past its end, so that they touch only at corners.
// A piece numbered in `blobs` is a 3 x 3 square instead, on the same diagonal.
std::vector<std::string> diagonal(char fill, int pieces, int run, std::vector<int> blobs = {}) {
  const char other = fill == '#' ? '.' : '#';
  const int width = pieces * (run + 2) + 4;
  const int height = pieces * 3 + 4;
  std::vector<std::string> rows(static_cast<std::size_t>(height), std::string(width, fill));
  int x = 1, y = 1;
  for (int p = 0; p < pieces; ++p) {
    const bool blob = std::find(blobs.begin(), blobs.end(), p) != blobs.end();
    const int w = blob ? 3 : run, h = blob ? 3 : 1;
    for (int dy = 0; dy < h; ++dy)
      for (int dx = 0; dx < w; ++dx) rows[static_cast<std::size_t>(y + dy)][static_cast<std::size_t>(x + dx)] = other;
    x += w;
    y += h;
  }
  return rows;
}

struct Outcome {
  CheckFinding finding;
  std::vector<std::uint8_t> mask;
};

// Islands: land pieces in water. The grid is large enough for the water to be the ocean.
Outcome islands(const std::vector<std::string>& rows, Split split = {}) {
  std::vector<std::string_view> views(rows.begin(), rows.end());
  TerrainGrid grid = gridFromRows(views);
  RemovedRuns removed;
  LogCapture log;
  removeSmallIslands(grid, true, split, &removed);
  Outcome out{.finding = {}, .mask = std::vector<std::uint8_t>(static_cast<std::size_t>(grid.width * grid.height))};
  out.finding = findCornerJoins(grid, removed, true, out.mask.data());
  return out;
}

// Lakes: water pieces in land, beside an ocean that a column of water on the right gives.
Outcome lakes(std::vector<std::string> rows, Split split = {}) {
  for (std::string& row : rows) row += std::string(20, '.');
  std::vector<std::string_view> views(rows.begin(), rows.end());
  TerrainGrid grid = gridFromRows(views);
  RemovedRuns removed;
  LogCapture log;
  processWater(grid, true, split, &removed);
  Outcome out{.finding = {}, .mask = std::vector<std::uint8_t>(static_cast<std::size_t>(grid.width * grid.height))};
  out.finding = findCornerJoins(grid, removed, false, out.mask.data());
  return out;
}

std::size_t marks(const Outcome& o) {
  return static_cast<std::size_t>(std::count(o.mask.begin(), o.mask.end(), 1));
}

}  // namespace

TEST(CornerJoins, CountsLinesOfNarrowPiecesFromTwentyOn) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::uint32_t count;
    std::uint32_t firstX, firstY;  // the first piece's end that touches the next at a corner
  };
  const Case cases[] = {
      {"20 single tiles", diagonal('.', 20, 1), 20, 1, 1},
      {"19 single tiles", diagonal('.', 19, 1), 0, 0, 0},
      {"20 runs of 2", diagonal('.', 20, 2), 20, 2, 1},
      {"30 runs of 5, each a small island", diagonal('.', 30, 5), 30, 5, 1},
      // A square is no line: it splits the chain into two of 10, and is not counted itself.
      {"20 with a square in the middle", diagonal('.', 21, 1, {10}), 0, 0, 0},
      // The 21 after the square count; the first of them touches the square at (7, 7).
      {"25 with a square after 4", diagonal('.', 26, 1, {4}), 21, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = islands(c.rows);
    EXPECT_EQ(o.finding.count, c.count);
    EXPECT_EQ(o.finding.x, c.firstX);
    EXPECT_EQ(o.finding.y, c.firstY);
    if (c.count == 0) {
      EXPECT_EQ(marks(o), 0U);
    }
  }
}

TEST(CornerJoins, MarksBothTilesOfEveryJoinOfACountedPiece) {
  // 20 single tiles joined by 19 corners: every tile is marked, and nothing else.
  const Outcome o = islands(diagonal('.', 20, 1));
  EXPECT_EQ(marks(o), 20U);
  for (std::size_t k = 0; k < 20; ++k) EXPECT_EQ(o.mask[(1 + k) * (20 * 3 + 4) + 1 + k], 1) << k;
}

TEST(CornerJoins, ARiverOfLakesJoinedAtCornersCountsAsLakesFilled) {
  const Outcome o = lakes(diagonal('#', 20, 1));
  EXPECT_EQ(o.finding.count, 20U);
  EXPECT_EQ(o.finding.x, 1U);
  EXPECT_EQ(o.finding.y, 1U);
  EXPECT_EQ(lakes(diagonal('#', 19, 1)).finding.count, 0U);
}

// The pieces' joins are found across band edges as within a band.
TEST(CornerJoins, EverySplitGivesTheSameFindingAndMarks) {
  const auto rows = diagonal('.', 30, 2, {5});
  const Outcome serial = islands(rows);
  ASSERT_GT(serial.finding.count, 0U);
  for (const NamedSplit& s : bandSplits(static_cast<std::int64_t>(rows.size()))) {
    SCOPED_TRACE(s.name);
    const Outcome banded = islands(rows, s.split);
    EXPECT_EQ(banded.finding.count, serial.finding.count);
    EXPECT_EQ(banded.finding.x, serial.finding.x);
    EXPECT_EQ(banded.finding.y, serial.finding.y);
    EXPECT_EQ(banded.mask, serial.mask);
    const Outcome bandedLakes = lakes(diagonal('#', 30, 2, {5}), s.split);
    EXPECT_EQ(bandedLakes.finding.count, serial.finding.count);
  }
}
