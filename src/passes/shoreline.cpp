#include "passes/shoreline.h"

#include <algorithm>
#include <vector>

#include "core/logger.h"

namespace terrain {

// Without branches, so that it vectorises: the flag comes from an AND of the neighbours' bytes.
void processShore(TerrainGrid& terrain) {
  logMessage("Identifying shorelines");
  const std::int64_t width = terrain.width;
  // Outside the grid reads as land, which never makes a shore.
  const std::vector<std::uint8_t> outside(static_cast<std::size_t>(width), tilebits::land);
  std::vector<std::uint8_t> original(static_cast<std::size_t>(width + 2), tilebits::land);
  for (std::int64_t y = 0; y < terrain.height; ++y) {
    std::uint8_t* row = terrain.row(y);
    // This row as it was (with a land tile at each end); the row above is already rewritten, but
    // only its kinds are read.
    std::copy(row, row + width, original.begin() + 1);
    const std::uint8_t* kinds = original.data() + 1;
    const std::uint8_t* above = y > 0 ? terrain.row(y - 1) : outside.data();
    const std::uint8_t* below = y + 1 < terrain.height ? terrain.row(y + 1) : outside.data();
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

}  // namespace

// The step is the city-block distance to the nearest land (a shortest straight path to it is all
// water), so two raster sweeps give it exactly: down, from the neighbours above and to the left;
// up, from those below and to the right. Land counts 0, the outside and tiles not yet reached 63,
// and saturation commutes with "least neighbour + 1". Each row: the vertical neighbour, the
// spread along the row, the write back. Checked against a breadth-first search in
// tests/shoreline_test.cpp.
void processDistToLand(TerrainGrid& terrain) {
  logMessage("Setting Water tiles magnitude = Manhattan distance from nearest land");
  const std::int64_t width = terrain.width;
  const std::int64_t height = terrain.height;
  constexpr std::uint8_t far = tilebits::maxStep;
  const auto onLand = [](std::uint8_t b) {
    return static_cast<std::uint8_t>(static_cast<std::int8_t>(b) >> 7);
  };
  // A tile's steps as a neighbour sees them: 0 on land, else its step bits.
  const auto stepsOf = [&](std::uint8_t b) {
    return static_cast<std::uint8_t>(b & tilebits::value & ~onLand(b));
  };
  const std::vector<std::uint8_t> outside(static_cast<std::size_t>(width), far);
  std::vector<std::uint8_t> steps(static_cast<std::size_t>(width));
  std::vector<std::uint8_t> spare(static_cast<std::size_t>(width));
  std::uint8_t* s = steps.data();
  std::uint8_t* scratch = spare.data();

  // Writes the row's steps back into its water tiles, keeping their Ocean bit.
  const auto store = [&](std::uint8_t* row) {
    for (std::int64_t x = 0; x < width; ++x) {
      const std::uint8_t b = row[x];
      const std::uint8_t land = onLand(b);
      row[x] = static_cast<std::uint8_t>((b & land) | (((b & tilebits::ocean) | s[x]) & ~land));
    }
  };

  std::uint8_t anyLand = 0;
  for (std::int64_t y = 0; y < height; ++y) {
    std::uint8_t* row = terrain.row(y);
    const std::uint8_t* above = y > 0 ? terrain.row(y - 1) : outside.data();
    for (std::int64_t x = 0; x < width; ++x) {
      const std::uint8_t land = onLand(row[x]);
      anyLand |= land;
      const auto fromAbove = static_cast<std::uint8_t>(std::min(stepsOf(above[x]) + 1, int{far}));
      s[x] = static_cast<std::uint8_t>(fromAbove & ~land);
    }
    spreadAlongRow(s, scratch, width, +1);
    store(row);
  }
  if (anyLand == 0) {
    for (std::uint8_t& b : terrain.tiles()) b &= tilebits::ocean;
    return;
  }
  for (std::int64_t y = height - 1; y >= 0; --y) {
    std::uint8_t* row = terrain.row(y);
    const std::uint8_t* below = y + 1 < height ? terrain.row(y + 1) : outside.data();
    for (std::int64_t x = 0; x < width; ++x) {
      const auto fromBelow = static_cast<std::uint8_t>(std::min(stepsOf(below[x]) + 1, int{far}));
      s[x] = std::min(stepsOf(row[x]), fromBelow);
    }
    spreadAlongRow(s, scratch, width, -1);
    store(row);
  }
}

}  // namespace terrain
