// The parts of bodies cut by bands, joined back: each joined body's size and first tile, on
// fixtures small enough to check by eye ('.' the kind filled, '#' the other).
#include "passes/band_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "support/text_grid.h"

using namespace terrain;
using namespace terrain::detail;
using namespace terrain::test_support;

namespace {

constexpr FillRule water{.mask = 0xFF, .want = tilebits::water, .flip = tilebits::ocean};

std::int64_t nextWater(const std::uint8_t* row, std::int64_t from, std::int64_t width) {
  for (std::int64_t x = from; x < width; ++x) {
    if (row[x] == tilebits::water) return x;
  }
  return width;
}

struct Joined {
  std::int64_t tiles;
  Coord first;
  friend bool operator==(const Joined&, const Joined&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Joined& j) {
    return out << j.tiles << " tiles from " << j.first.X << "," << j.first.Y;
  }
};

// The water of `rows` scanned band by band (each band from its first row in `bandStarts` to the
// next one's), its parts joined: the joined bodies by first tile, and the number of whole ones.
std::pair<std::vector<Joined>, int> joinedWater(const std::vector<std::string_view>& rows,
                                                const std::vector<std::int64_t>& bandStarts) {
  TerrainGrid grid = gridFromRows(rows);
  std::vector<BandParts> bands;
  int whole = 0;
  for (std::size_t b = 0; b < bandStarts.size(); ++b) {
    const RowRange band{bandStarts[b], b + 1 < bandStarts.size() ? bandStarts[b + 1] : grid.height};
    bands.push_back(scanBand(grid, band, water, 0, nextWater,
                             [&](const Body&, std::vector<FillSeed>&) { ++whole; }));
  }
  const JoinedBodies joined = joinParts(bands);
  std::vector<Joined> bodies;
  for (const JoinedBodies::Joined& j : joined.bodies) bodies.push_back({j.tiles, j.first});
  std::ranges::sort(bodies, [](const Joined& a, const Joined& b) {
    return std::tie(a.first.X, a.first.Y) < std::tie(b.first.X, b.first.Y);
  });
  // Every band's every part belongs to one of them.
  for (std::size_t b = 0; b < bands.size(); ++b) {
    for (std::size_t p = 0; p < bands[b].parts.size(); ++p)
      EXPECT_LT(joined.indexOf(b, p), joined.bodies.size());
  }
  return {bodies, whole};
}

// A joined body's first tile is the least of its parts' in column order (least x, then least y),
// wherever that part lies: in a later band than the body's first part found, in an earlier one at
// the same column, or in a band between two others that its parts join only through.
TEST(BandParts, AJoinedBodyStartsAtTheFirstTileOfAllItsParts) {
  struct Case {
    std::string name;
    std::vector<std::string_view> rows;
    std::vector<std::int64_t> bandStarts;
    std::vector<Joined> expected;
    int whole;
  };
  const std::vector<Case> cases = {
      {"the least tile is in the lower band",
       {"##...", "##.##", "...##"},
       {0, 2},
       {{7, {0, 2}}},
       0},
      {"the same column in both bands: the upper one's",
       {".##", ".##", "..."},
       {0, 2},
       {{5, {0, 0}}},
       0},
      {"the least tile in a middle band joined to the others through the lowest",
       {"####.", "####.", "#.##.", "#.##.", "#...."},
       {0, 2, 4},
       {{10, {1, 2}}},
       0},
      {"two bodies across one edge beside whole ones in both bands",
       {".#.#.", "##.##", "#..#.", "##.#.", ".####", ".#..#"},
       {0, 3},
       {{5, {1, 2}}, {2, {4, 2}}},
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [bodies, whole] = joinedWater(c.rows, c.bandStarts);
    EXPECT_EQ(bodies, c.expected);
    EXPECT_EQ(whole, c.whole);
  }
}

}  // namespace
