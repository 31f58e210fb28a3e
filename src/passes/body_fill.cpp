#include "passes/body_fill.h"

#include <algorithm>
#include <bit>
#include <cstring>

// A scanline fill: the run through each seed is found and flipped in memory order, then one seed
// is queued per run of matching tiles beside it in the rows above and below; both scans test
// eight tiles at a time.
namespace terrain::detail {

namespace {

constexpr std::uint64_t lowBits = 0x7F7F7F7F7F7F7F7FULL;
constexpr std::uint64_t highBits = 0x8080808080808080ULL;

constexpr std::uint64_t everyByte(std::uint8_t b) {
  return 0x0101010101010101ULL * b;
}

// Eight tiles at a time: bit 7 of each byte of the result is set where that tile matches (its
// masked bits equal `want`: the XOR is a zero byte, which the carry-free test finds exactly).
struct Matcher {
  std::uint64_t mask;
  std::uint64_t want;
  explicit Matcher(FillRule rule) : mask(everyByte(rule.mask)), want(everyByte(rule.want)) {}
  std::uint64_t operator()(const std::uint8_t* tiles) const {
    std::uint64_t word = 0;
    std::memcpy(&word, tiles, 8);
    const std::uint64_t t = (word & mask) ^ want;
    return ~(((t & lowBits) + lowBits) | t) & highBits;
  }
};

}  // namespace

void fillBody(TerrainGrid& grid, Coord start, FillRule rule, std::int64_t keepBelow, RowRange rows,
              Body& body, std::vector<FillSeed>& pending) {
  const std::int64_t width = grid.width;
  // Rows beyond the range's first or last row belong to other fills.
  const std::int64_t edgeAbove = rows.begin > 0 ? rows.begin : -1;
  const std::int64_t edgeBelow = rows.end < grid.height ? rows.end - 1 : -1;
  const auto matches = [rule](std::uint8_t b) { return (b & rule.mask) == rule.want; };
  const Matcher matchEight(rule);
  body.tiles = 0;
  body.first = start;
  body.runs.clear();
  body.edgeRuns.clear();
  pending.clear();
  pending.push_back({static_cast<std::uint16_t>(start.X), static_cast<std::uint16_t>(start.Y)});
  while (!pending.empty()) {
    const FillSeed seed = pending.back();
    pending.pop_back();
    const std::int64_t y = seed.y;
    std::uint8_t* row = grid.row(y);
    if (!matches(row[seed.x])) continue;  // taken by a run found since it was queued

    // The run through the seed: eight tiles at a time while all of them match.
    std::int64_t x0 = seed.x;
    while (x0 >= 8 && matchEight(row + x0 - 8) == highBits) x0 -= 8;
    while (x0 > 0 && matches(row[x0 - 1])) --x0;
    std::int64_t x1 = seed.x;
    while (x1 + 9 <= width && matchEight(row + x1 + 1) == highBits) x1 += 8;
    while (x1 < width - 1 && matches(row[x1 + 1])) ++x1;
    for (std::int64_t x = x0; x <= x1; ++x) row[x] ^= rule.flip;

    const std::int64_t length = x1 - x0 + 1;
    body.tiles += length;
    if (columnOrderBefore({x0, y}, body.first)) body.first = {x0, y};
    if (body.tiles < keepBelow) body.runs.push_back({x0, y, length});
    if (y == edgeAbove || y == edgeBelow) body.edgeRuns.push_back({x0, y, length});

    // One seed per run of matching tiles beside this run, in the rows above and below: where a
    // tile matches and the one before it (within the run's span) does not.
    for (const std::int64_t ny : {y - 1, y + 1}) {
      if (ny < rows.begin || ny >= rows.end) continue;
      const std::uint8_t* next = grid.row(ny);
      const auto seedAt = [&](std::int64_t x) {
        pending.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(ny)});
      };
      std::int64_t x = x0;
      std::uint64_t before = 0;  // bit 7: the tile before `x` matched
      for (; x + 8 <= x1 + 1; x += 8) {
        const std::uint64_t hits = matchEight(next + x);
        for (std::uint64_t starts = hits & ~((hits << 8) | before); starts != 0;
             starts &= starts - 1) {
          seedAt(x + std::countr_zero(starts) / 8);
        }
        before = hits >> 56;
      }
      bool inRun = before != 0;
      for (; x <= x1; ++x) {
        const bool m = matches(next[x]);
        if (m && !inRun) seedAt(x);
        inRun = m;
      }
    }
  }
  if (body.tiles >= keepBelow) body.runs.clear();
}

void writeRuns(TerrainGrid& grid, const Body& body, std::uint8_t tile) {
  for (const RowRun& run : body.runs) {
    std::uint8_t* row = grid.row(run.y);
    std::fill(row + run.x, row + run.x + run.length, tile);
  }
}

}  // namespace terrain::detail
