// The set of positions a scan has already looked at: one bit per tile over the grid, so a
// membership test is a shift and a mask, with no key formatting and no hashing.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "core/huge_pages.h"
#include "passes/tile_index.h"
#include "terrain_pipeline.h"

struct VisitedSet {
  std::int64_t width = 0;
  std::int64_t height = 0;
  HugePageVector<std::uint64_t> words;

  VisitedSet() = default;
  explicit VisitedSet(const TerrainGrid& terrain)
      : width(terrain.width),
        height(terrain.height),
        words(static_cast<std::size_t>((terrain.width * terrain.height + 63) / 64)) {
    requireIndexable(terrain.width * terrain.height);
  }

  bool containsIndex(std::uint64_t i) const { return (words[i >> 6] >> (i & 63)) & 1U; }
  void insertIndex(std::uint64_t i) { words[i >> 6] |= std::uint64_t{1} << (i & 63); }

  // Positions outside the grid are never members, as with any set of keys.
  bool contains(Coord c) const {
    if (c.X < 0 || c.X >= width || c.Y < 0 || c.Y >= height) return false;
    return containsIndex(static_cast<std::uint64_t>(c.X * height + c.Y));
  }
  void insert(Coord c) {
    if (c.X < 0 || c.X >= width || c.Y < 0 || c.Y >= height) {
      logFatal("visited set: position outside the grid");
    }
    insertIndex(static_cast<std::uint64_t>(c.X * height + c.Y));
  }

  std::int64_t count() const {
    std::int64_t n = 0;
    for (std::uint64_t w : words) n += std::popcount(w);
    return n;
  }
};
