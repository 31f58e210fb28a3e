#include "passes/shoreline.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "core/logger.h"

namespace terrain {

namespace {

// One row's flags, from its bytes as they were (`kinds`, with a land tile at each end) and the
// rows above and below. Without branches, so that it vectorises: the flag comes from an AND of
// the neighbours' bytes.
void markShoreRow(std::uint8_t* __restrict row, const std::uint8_t* __restrict kinds,
                  const std::uint8_t* above, const std::uint8_t* below, std::int64_t width) {
  for (std::int64_t x = 0; x < width; ++x) {
    const std::uint8_t b = kinds[x];
    // Bit 7 of the AND is clear when any neighbour is water; moved down to the flag's place.
    const auto waterBeside = static_cast<std::uint8_t>(
        (~(kinds[x - 1] & kinds[x + 1] & above[x] & below[x]) & tilebits::land) >> 1);
    // All ones on land, zero on water.
    const auto onLand = static_cast<std::uint8_t>(static_cast<std::int8_t>(b) >> 7);
    row[x] =
        static_cast<std::uint8_t>((b & ~(tilebits::shoreline & onLand)) | (waterBeside & onLand));
  }
}

}  // namespace

// The sweep by bands, and why it gives the serial result: docs/banding.md.
void processShore(TerrainGrid& terrain, const RowBands& bands) {
  logMessage("Identifying shorelines");
  const std::int64_t width = terrain.width;
  const std::int64_t height = terrain.height;
  // Outside the grid reads as land, which never makes a shore. For each band, the kinds of the
  // rows just outside it (above, below), copied before any band starts.
  const std::vector<std::uint8_t> outside(static_cast<std::size_t>(width), tilebits::land);
  std::vector<std::vector<std::uint8_t>> above(bands.size());
  std::vector<std::vector<std::uint8_t>> below(bands.size());
  for (std::int64_t b = 0; b < bands.count(); ++b) {
    const RowRange rows = bands.rows(b);
    if (rows.begin > 0)
      above[static_cast<std::size_t>(b)].assign(terrain.row(rows.begin - 1),
                                                terrain.row(rows.begin - 1) + width);
    if (rows.end < height)
      below[static_cast<std::size_t>(b)].assign(terrain.row(rows.end),
                                                terrain.row(rows.end) + width);
  }
  bands.forEach([&](std::int64_t b, RowRange rows) {
    const std::int64_t y0 = rows.begin;
    const std::int64_t y1 = rows.end;
    const std::uint8_t* bandAbove =
        y0 > 0 ? above[static_cast<std::size_t>(b)].data() : outside.data();
    const std::uint8_t* bandBelow =
        y1 < height ? below[static_cast<std::size_t>(b)].data() : outside.data();
    std::vector<std::uint8_t> original(static_cast<std::size_t>(width + 2), tilebits::land);
    for (std::int64_t y = y0; y < y1; ++y) {
      std::uint8_t* row = terrain.row(y);
      // This row as it was (with a land tile at each end).
      std::copy(row, row + width, original.begin() + 1);
      markShoreRow(row, original.data() + 1, y > y0 ? terrain.row(y - 1) : bandAbove,
                   y + 1 < y1 ? terrain.row(y + 1) : bandBelow, width);
    }
  });
}

namespace {

// Along one row, in the direction `dir` (+1: rightwards), s[x] = min(s[x], s[x - dir] + 1),
// carried over the whole row: that is s[x] = min over j >= 0 of s[x - j * dir] + j. Values are
// at most 63, so only j < 64 can matter, and six doubling steps (reach 1, 2, 4, ..., 32, each
// adding the reach) cover them without the serial chain of the plain loop. `scratch` is a row.
void spreadAlongRow(std::uint8_t* s, std::uint8_t* scratch, std::int64_t width, int dir) {
  std::uint8_t* from = s;
  std::uint8_t* to = scratch;
  for (std::int64_t reach = 1; reach <= 32; reach *= 2) {
    const auto add = static_cast<std::uint8_t>(reach);
    const std::int64_t n = std::max<std::int64_t>(width - reach, 0);
    const std::uint8_t* __restrict in = from;
    std::uint8_t* __restrict out = to;
    if (dir > 0) {
      std::copy(in, in + std::min(reach, width), out);
      for (std::int64_t x = 0; x < n; ++x)
        out[x + reach] = std::min(in[x + reach], static_cast<std::uint8_t>(in[x] + add));
    } else {
      std::copy(in + n, in + width, out + n);
      for (std::int64_t x = 0; x < n; ++x)
        out[x] = std::min(in[x], static_cast<std::uint8_t>(in[x + reach] + add));
    }
    std::swap(from, to);
  }
  // Six steps: the result is back in `s`.
}

constexpr std::uint8_t farSteps = tilebits::maxStep;

// All ones on land, zero on water.
std::uint8_t onLand(std::uint8_t b) {
  return static_cast<std::uint8_t>(static_cast<std::int8_t>(b) >> 7);
}

// Writes steps s[0, n) back into the water tiles of `row`, keeping their Ocean bit.
void storeSteps(std::uint8_t* __restrict row, const std::uint8_t* __restrict s, std::int64_t n) {
  for (std::int64_t x = 0; x < n; ++x) {
    const std::uint8_t b = row[x];
    const std::uint8_t land = onLand(b);
    row[x] = static_cast<std::uint8_t>((b & land) | (((b & tilebits::ocean) | s[x]) & ~land));
  }
}

// Down a band's columns, one row: each water tile's steps from the row above within the band
// (`s`, far above the band's first row) plus one, 0 on land; stored into the row's water tiles and
// left in `s`. `top` keeps, per column, the offset `k` of the band's first land row (saturated).
// Returns all ones when the row holds land.
std::uint8_t stepsDown(std::uint8_t* __restrict row, std::uint8_t* __restrict s,
                       std::uint8_t* __restrict top, std::uint8_t k, std::int64_t width) {
  std::uint8_t land = 0;
  for (std::int64_t x = 0; x < width; ++x) {
    const std::uint8_t b = row[x];
    const std::uint8_t m = onLand(b);
    land |= m;
    const auto steps = static_cast<std::uint8_t>(std::min(s[x] + 1, int{farSteps}) & ~m);
    s[x] = steps;
    top[x] = std::min(top[x], static_cast<std::uint8_t>(k | ~m));
    row[x] = static_cast<std::uint8_t>((b & m) | (((b & tilebits::ocean) | steps) & ~m));
  }
  return land;
}

// Up a band's columns, one row: each tile's distance along its column, the least of its steps
// down within the band, the steps down at the row above the band (`above`) plus `k` (the rows
// between), and the distance of the tile below (`column`, already swept) plus one; 0 on land.
// Left in `column` for the next row up, and in `s` for the spread along the row.
void stepsUp(const std::uint8_t* __restrict row, const std::uint8_t* __restrict above,
             std::uint8_t k, std::uint8_t* __restrict column, std::uint8_t* __restrict s,
             std::int64_t width) {
  for (std::int64_t x = 0; x < width; ++x) {
    const std::uint8_t down = std::min(static_cast<std::uint8_t>(row[x] & tilebits::value),
                                       static_cast<std::uint8_t>(above[x] + k));
    const auto steps = static_cast<std::uint8_t>(
        std::min(down, static_cast<std::uint8_t>(column[x] + 1)) & ~onLand(row[x]));
    column[x] = steps;
    s[x] = steps;
  }
}

// No land at all: every water tile at step 0, keeping its Ocean bit.
void clearSteps(std::uint8_t* first, std::uint8_t* last) {
  for (std::uint8_t* b = first; b != last; ++b) *b &= tilebits::ocean;
}

}  // namespace

// The separable distance by bands, steps (1) to (3): docs/banding.md.
void processDistToLand(TerrainGrid& terrain, const RowBands& bandsOfRows) {
  logMessage("Setting Water tiles magnitude = Manhattan distance from nearest land");
  const std::int64_t width = terrain.width;
  const std::int64_t bands = bandsOfRows.count();
  if (bands == 0) return;
  const auto rows = [&](std::int64_t b) {
    const RowRange r = bandsOfRows.rows(b);
    return std::pair{r.begin, r.end};
  };
  const auto offset = [](std::int64_t count) {
    return static_cast<std::uint8_t>(std::min<std::int64_t>(count, farSteps));
  };
  const auto w = static_cast<std::size_t>(width);

  // (1) Each band's own steps down, stored; its last row's in down[b], and in up[b] the steps up
  // at its first row (the offset of the column's first land in the band).
  std::vector<std::vector<std::uint8_t>> down(static_cast<std::size_t>(bands));
  std::vector<std::vector<std::uint8_t>> up(static_cast<std::size_t>(bands));
  std::atomic<std::uint8_t> anyLand = 0;
  bandsOfRows.forEach([&](std::int64_t b, RowRange band) {
    const auto [y0, y1] = band;
    std::vector<std::uint8_t>& s = down[static_cast<std::size_t>(b)];
    std::vector<std::uint8_t>& top = up[static_cast<std::size_t>(b)];
    s.assign(w, farSteps);
    top.assign(w, farSteps);
    std::uint8_t land = 0;
    for (std::int64_t y = y0; y < y1; ++y)
      land |= stepsDown(terrain.row(y), s.data(), top.data(), offset(y - y0), width);
    anyLand.fetch_or(land);
  });
  if (anyLand.load() == 0) {
    bandsOfRows.forEach([&](std::int64_t, RowRange band) {
      clearSteps(terrain.row(band.begin), terrain.row(band.end));
    });
    return;
  }

  // (2) The carries: down[b] becomes the steps down at band b's last row, up[b] the steps up at
  // its first row, each over the whole column.
  for (std::int64_t b = 1; b < bands; ++b) {
    const auto [y0, y1] = rows(b);
    const std::uint8_t k = offset(y1 - y0);
    const std::uint8_t* above = down[static_cast<std::size_t>(b - 1)].data();
    std::uint8_t* s = down[static_cast<std::size_t>(b)].data();
    for (std::size_t x = 0; x < w; ++x)
      s[x] = std::min(s[x], static_cast<std::uint8_t>(std::min(above[x] + k, int{farSteps})));
  }
  for (std::int64_t b = bands - 2; b >= 0; --b) {
    const auto [y0, y1] = rows(b);
    const std::uint8_t k = offset(y1 - y0);
    const std::uint8_t* below = up[static_cast<std::size_t>(b + 1)].data();
    std::uint8_t* s = up[static_cast<std::size_t>(b)].data();
    for (std::size_t x = 0; x < w; ++x)
      s[x] = std::min(s[x], static_cast<std::uint8_t>(std::min(below[x] + k, int{farSteps})));
  }

  // (3) Each band up its columns from the carry below it, spreading each row as it is done.
  const std::vector<std::uint8_t> outside(w, farSteps);
  bandsOfRows.forEach([&](std::int64_t b, RowRange band) {
    const auto [y0, y1] = band;
    const std::uint8_t* above =
        b > 0 ? down[static_cast<std::size_t>(b - 1)].data() : outside.data();
    std::vector<std::uint8_t> column =
        b + 1 < bands ? up[static_cast<std::size_t>(b + 1)] : outside;
    std::vector<std::uint8_t> steps(w);
    std::vector<std::uint8_t> spare(w);
    for (std::int64_t y = y1 - 1; y >= y0; --y) {
      std::uint8_t* r = terrain.row(y);
      stepsUp(r, above, offset(y - y0 + 1), column.data(), steps.data(), width);
      spreadAlongRow(steps.data(), spare.data(), width, +1);
      spreadAlongRow(steps.data(), spare.data(), width, -1);
      storeSteps(r, steps.data(), width);
    }
  });
}

}  // namespace terrain
