#include "passes/shoreline.h"

#include <algorithm>
#include <atomic>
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

// By bands of rows: a band reads its neighbours' rows only through copies taken before any band
// starts; within a band, the row above is already rewritten, but only its kinds are read.
void processShore(TerrainGrid& terrain, Split split) {
  logMessage("Identifying shorelines");
  const std::int64_t width = terrain.width;
  const std::int64_t height = terrain.height;
  const std::int64_t bands = splitBands(split, height, width);
  // Outside the grid reads as land, which never makes a shore. Edge b: the kinds of the rows on
  // either side of the boundary in front of band b (row y0 - 1 and row y0), copied up front.
  const std::vector<std::uint8_t> outside(static_cast<std::size_t>(width), tilebits::land);
  std::vector<std::vector<std::uint8_t>> edges(static_cast<std::size_t>(2 * bands));
  for (std::int64_t b = 1; b < bands; ++b) {
    const std::int64_t y0 = bandStart(height, bands, b);
    edges[static_cast<std::size_t>(2 * b)].assign(terrain.row(y0 - 1), terrain.row(y0 - 1) + width);
    edges[static_cast<std::size_t>(2 * b + 1)].assign(terrain.row(y0), terrain.row(y0) + width);
  }
  const auto edgeRow = [&](std::int64_t y) -> const std::uint8_t* {
    // Row y as a band sees it across its boundary: a copy, or the outside.
    if (y < 0 || y >= height) return outside.data();
    for (std::int64_t b = 1; b < bands; ++b) {
      const std::int64_t y0 = bandStart(height, bands, b);
      if (y == y0 - 1) return edges[static_cast<std::size_t>(2 * b)].data();
      if (y == y0) return edges[static_cast<std::size_t>(2 * b + 1)].data();
    }
    return nullptr;  // not on a boundary
  };
  forEachBand(Split{split.pool, bands}, height, width, [&](std::int64_t y0, std::int64_t y1) {
    const std::uint8_t* bandAbove = edgeRow(y0 - 1);
    const std::uint8_t* bandBelow = edgeRow(y1);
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

// A tile's steps as a neighbour sees them: 0 on land, else its step bits.
std::uint8_t stepsOf(std::uint8_t b) {
  return static_cast<std::uint8_t>(b & tilebits::value & ~onLand(b));
}

// Writes steps s[0, n) back into the water tiles of `row`, keeping their Ocean bit.
void storeSteps(std::uint8_t* __restrict row, const std::uint8_t* __restrict s, std::int64_t n) {
  for (std::int64_t x = 0; x < n; ++x) {
    const std::uint8_t b = row[x];
    const std::uint8_t land = onLand(b);
    row[x] = static_cast<std::uint8_t>((b & land) | (((b & tilebits::ocean) | s[x]) & ~land));
  }
}

// Down a column: each tile's steps from the tile above (already swept) plus one, 0 on land.
// Returns all ones when the row's stretch holds land.
std::uint8_t stepsDown(std::uint8_t* row, const std::uint8_t* above, std::uint8_t* __restrict s,
                       std::int64_t n) {
  std::uint8_t land = 0;
  for (std::int64_t x = 0; x < n; ++x) {
    land |= onLand(row[x]);
    s[x] = static_cast<std::uint8_t>(std::min(stepsOf(above[x]) + 1, int{farSteps}));
  }
  storeSteps(row, s, n);
  return land;
}

// Up a column: the least of a tile's steps and the tile below (already swept) plus one.
void stepsUp(std::uint8_t* row, const std::uint8_t* below, std::uint8_t* __restrict s,
             std::int64_t n) {
  for (std::int64_t x = 0; x < n; ++x) {
    s[x] = std::min(stepsOf(row[x]),
                    static_cast<std::uint8_t>(std::min(stepsOf(below[x]) + 1, int{farSteps})));
  }
  storeSteps(row, s, n);
}

// Along a row, both ways, from the column distances in its water tiles.
void stepsAlongRow(std::uint8_t* row, std::uint8_t* __restrict s, std::uint8_t* scratch,
                   std::int64_t width) {
  for (std::int64_t x = 0; x < width; ++x) s[x] = stepsOf(row[x]);
  spreadAlongRow(s, scratch, width, +1);
  spreadAlongRow(s, scratch, width, -1);
  storeSteps(row, s, width);
}

// No land at all: every water tile at step 0, keeping its Ocean bit.
void clearSteps(std::uint8_t* first, std::uint8_t* last) {
  for (std::uint8_t* b = first; b != last; ++b) *b &= tilebits::ocean;
}

}  // namespace

// The step is the city-block distance to the nearest land (a shortest straight path to it is all
// water), saturated at 63, and the city-block distance is separable: the least over land (x', y')
// of |x - x'| + |y - y'| is the least over x' of (|x - x'| + the distance along column x' to its
// nearest land). So first each column's distances (a sweep down and one up, by bands of columns),
// then the spread along each row, both ways (by bands of rows). Land counts 0, the outside and
// columns without land 63, and saturation commutes with "least + |dx|". Checked against a
// breadth-first search and brute force in tests/shoreline_test.cpp.
void processDistToLand(TerrainGrid& terrain, Split split) {
  logMessage("Setting Water tiles magnitude = Manhattan distance from nearest land");
  const std::int64_t width = terrain.width;
  const std::int64_t height = terrain.height;

  // Columns, in blocks of 64 so that no two bands write the same cache line.
  constexpr std::int64_t block = 64;
  const std::vector<std::uint8_t> outside(static_cast<std::size_t>(width), farSteps);
  std::atomic<std::uint8_t> anyLand = 0;
  forEachBand(
      split, (width + block - 1) / block, block * height, [&](std::int64_t b0, std::int64_t b1) {
        const std::int64_t x0 = b0 * block;
        const std::int64_t x1 = std::min(b1 * block, width);
        std::vector<std::uint8_t> steps(static_cast<std::size_t>(x1 - x0));
        std::uint8_t land = 0;
        for (std::int64_t y = 0; y < height; ++y) {
          land |= stepsDown(terrain.row(y) + x0, (y > 0 ? terrain.row(y - 1) : outside.data()) + x0,
                            steps.data(), x1 - x0);
        }
        for (std::int64_t y = height - 2; y >= 0; --y)
          stepsUp(terrain.row(y) + x0, terrain.row(y + 1) + x0, steps.data(), x1 - x0);
        anyLand.fetch_or(land);
      });

  if (anyLand.load() == 0) {
    forEachBand(split, height, width, [&](std::int64_t y0, std::int64_t y1) {
      clearSteps(terrain.row(y0), terrain.row(y1));
    });
    return;
  }
  forEachBand(split, height, width, [&](std::int64_t y0, std::int64_t y1) {
    std::vector<std::uint8_t> steps(static_cast<std::size_t>(width));
    std::vector<std::uint8_t> spare(static_cast<std::size_t>(width));
    for (std::int64_t y = y0; y < y1; ++y)
      stepsAlongRow(terrain.row(y), steps.data(), spare.data(), width);
  });
}

}  // namespace terrain
