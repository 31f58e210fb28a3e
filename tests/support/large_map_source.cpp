#include "support/large_map_source.h"

#include <algorithm>
#include <cmath>

namespace terrain::test_support {

namespace {

std::uint64_t mix(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::uint64_t hash3(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  return mix(a * 0x100000001b3ULL ^ mix(b * 0x9e3779b1ULL ^ mix(c)));
}

// Lattice value in [-1, 1].
float latticeValue(std::size_t octave, std::uint32_t ix, std::uint32_t iy) {
  return static_cast<float>(hash3(octave, ix, iy) >> 40) / static_cast<float>(1 << 23) - 1.0F;
}

float smooth(float t) {
  return t * t * (3.0F - 2.0F * t);
}

// Elevation follows the smooth octaves only; the fine ones shape the coasts. Land rows then change
// little from one to the next, which keeps the file small.
constexpr std::size_t elevationOctaves = 4;

// Where the shape starts inside its cell.
constexpr std::uint32_t shapeMargin = 8;

struct ShapeSize {
  std::uint32_t tiles;  // tiles of the shape's outline, its hole included
  bool hole;
  std::uint32_t minWidth, maxWidth;
};

ShapeSize shapeSize(Stamp stamp) {
  switch (stamp) {
    case Stamp::Island29:
      return {29, false, 1, 6};
    case Stamp::Island30:
      return {30, false, 1, 6};
    case Stamp::Island30Lake:
      return {31, true, 3, 6};
    case Stamp::Lake199:
      return {199, false, 5, 20};
    case Stamp::Lake200:
      return {200, false, 5, 20};
    case Stamp::Lake199Isle:
      return {200, true, 5, 20};
    case Stamp::None:
      break;
  }
  return {0, false, 1, 1};
}

bool isIsland(Stamp stamp) {
  return stamp == Stamp::Island29 || stamp == Stamp::Island30 || stamp == Stamp::Island30Lake;
}

// What the shape's tiles end as once both removal passes have run.
bool shapeEndsLand(Stamp stamp) {
  return stamp == Stamp::Island30 || stamp == Stamp::Island30Lake || stamp == Stamp::Lake199;
}

// Pixels: exact water blue at shallow sea, nearly transparent deep sea, land graded by blue from
// below the elevation floor to above its ceiling.
void putWater(std::uint8_t* p) {
  p[0] = 70, p[1] = 130, p[2] = 106, p[3] = 255;
}
void putLand(std::uint8_t* p, int blue) {
  p[0] = 90, p[1] = 150, p[2] = static_cast<std::uint8_t>(blue), p[3] = 255;
}

}  // namespace

const char* stampName(Stamp stamp) {
  switch (stamp) {
    case Stamp::None:
      return "none";
    case Stamp::Island29:
      return "island of 29 tiles";
    case Stamp::Island30:
      return "island of 30 tiles";
    case Stamp::Island30Lake:
      return "island of 30 tiles around a 1-tile lake";
    case Stamp::Lake199:
      return "lake of 199 tiles";
    case Stamp::Lake200:
      return "lake of 200 tiles";
    case Stamp::Lake199Isle:
      return "lake of 199 tiles around a 1-tile island";
  }
  return "?";
}

MapSource::MapSource(std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height), heights_(width) {
  const std::uint32_t side = std::max(width, height);
  // Continents, their coasts, then features of fixed size in tiles: bays and large islands,
  // islands and lakes of tens to hundreds of tiles, and specks near the coasts.
  const std::pair<std::uint32_t, float> shape[] = {{std::max<std::uint32_t>(256, side / 5), 1.0F},
                                                   {std::max<std::uint32_t>(128, side / 20), 0.45F},
                                                   {700, 0.22F},
                                                   {160, 0.14F},
                                                   {40, 0.09F},
                                                   {9, 0.05F}};
  for (const auto& [spacing, amplitude] : shape) {
    Octave octave{spacing, amplitude, std::vector<std::uint32_t>(width), std::vector<float>(width)};
    for (std::uint32_t x = 0; x < width; ++x) {
      octave.cellOfX[x] = x / spacing;
      octave.weightOfX[x] = smooth(static_cast<float>(x % spacing) / static_cast<float>(spacing));
    }
    octaves_.push_back(std::move(octave));
  }
}

float MapSource::heightAt(std::uint32_t x, std::uint32_t y) const {
  float h = 0;
  for (std::size_t o = 0; o < octaves_.size(); ++o) {
    const Octave& octave = octaves_[o];
    const std::uint32_t ix = x / octave.spacing, iy = y / octave.spacing;
    const float wx = octave.weightOfX[x];
    const float wy =
        smooth(static_cast<float>(y % octave.spacing) / static_cast<float>(octave.spacing));
    const float top = std::lerp(latticeValue(o, ix, iy), latticeValue(o, ix + 1, iy), wx);
    const float bottom =
        std::lerp(latticeValue(o, ix, iy + 1), latticeValue(o, ix + 1, iy + 1), wx);
    h += octave.amplitude * std::lerp(top, bottom, wy);
  }
  return h;
}

void MapSource::heightRow(std::uint32_t y, std::span<float> out) {
  std::fill(out.begin(), out.end(), 0.0F);
  for (std::size_t o = 0; o < octaves_.size(); ++o) {
    const Octave& octave = octaves_[o];
    const std::uint32_t iy = y / octave.spacing;
    const float wy =
        smooth(static_cast<float>(y % octave.spacing) / static_cast<float>(octave.spacing));
    const std::uint32_t columns = (width_ - 1) / octave.spacing + 2;
    lattice_.resize(columns);
    for (std::uint32_t ix = 0; ix < columns; ++ix) {
      lattice_[ix] =
          octave.amplitude * std::lerp(latticeValue(o, ix, iy), latticeValue(o, ix, iy + 1), wy);
    }
    for (std::uint32_t x = 0; x < width_; ++x) {
      const std::uint32_t ix = octave.cellOfX[x];
      out[x] += lattice_[ix] + (lattice_[ix + 1] - lattice_[ix]) * octave.weightOfX[x];
    }
    if (o + 1 == elevationOctaves) elevations_.assign(out.begin(), out.end());
  }
}

std::span<const Stamp> MapSource::stampsOfRow(std::uint32_t y) {
  const std::uint32_t cy = y / stampCell;
  if (cy == stampsCellRow_) return stamps_;
  stampsCellRow_ = cy;
  stamps_.assign(width_ / stampCell, Stamp::None);
  if ((cy + 1) * stampCell > height_) return stamps_;
  for (std::uint32_t cx = 0; cx < stamps_.size(); ++cx) {
    const std::uint64_t h = hash3(99, cx, cy);
    if (h % 8 != 0) continue;
    const bool atSea = heightAt(cx * stampCell + stampCell / 2, cy * stampCell + stampCell / 2) < 0;
    const auto pick = static_cast<int>((h >> 8) % 3);
    stamps_[cx] = static_cast<Stamp>((atSea ? 1 : 4) + pick);
  }
  return stamps_;
}

std::uint32_t MapSource::shapeWidth(std::uint32_t cx, std::uint32_t cy, Stamp stamp) const {
  const ShapeSize size = shapeSize(stamp);
  return size.minWidth +
         static_cast<std::uint32_t>(hash3(7, cx, cy) % (size.maxWidth - size.minWidth + 1));
}

int MapSource::shapeAt(Stamp stamp, std::uint32_t shapeWidth, std::uint32_t u, std::uint32_t v) {
  const ShapeSize size = shapeSize(stamp);
  if (u >= shapeWidth) return 0;
  // The shape fills rows of `shapeWidth` tiles from the top, its last row partly.
  if (std::uint64_t{v} * shapeWidth + u >= size.tiles) return 0;
  return size.hole && u == 1 && v == 1 ? 2 : 1;
}

void MapSource::rgbaRow(std::uint32_t y, std::span<std::uint8_t> out) {
  heightRow(y, heights_);
  for (std::uint32_t x = 0; x < width_; ++x) {
    const float h = heights_[x];
    std::uint8_t* p = out.data() + std::size_t{x} * 4;
    if (h >= 0) {
      putLand(p, std::clamp(130 + static_cast<int>(elevations_[x] * 120.0F), 130, 235));
    } else if (h >= -0.3F) {
      putWater(p);
    } else {
      // Deep sea: transparent, or nearly so with a blue that alone would read as land.
      p[0] = 20, p[1] = 60, p[2] = 180, p[3] = h < -0.5F ? 0 : 19;
    }
  }
  const std::span<const Stamp> stamps = stampsOfRow(y);
  const std::uint32_t cy = y / stampCell, v = y % stampCell;
  for (std::uint32_t cx = 0; cx < stamps.size(); ++cx) {
    const Stamp stamp = stamps[cx];
    if (stamp == Stamp::None) continue;
    const bool island = isIsland(stamp);
    const std::uint32_t shapeW = shapeWidth(cx, cy, stamp);
    for (std::uint32_t u = 0; u < stampCell; ++u) {
      std::uint8_t* p = out.data() + (std::size_t{cx} * stampCell + u) * 4;
      const int part = u < shapeMargin || v < shapeMargin
                           ? 0
                           : shapeAt(stamp, shapeW, u - shapeMargin, v - shapeMargin);
      // Background and hole are of the kind around the stamp; the shape of the other kind.
      const bool land = island ? part == 1 : part != 1;
      if (land) {
        putLand(p, part == 2 ? 180 : 150 + static_cast<int>(u % 7));
      } else {
        putWater(p);
      }
    }
  }
}

void MapSource::expectedRow(std::uint32_t y, std::span<Expect> out) {
  std::fill(out.begin(), out.end(), Expect::Nothing);
  const std::span<const Stamp> stamps = stampsOfRow(y);
  const std::uint32_t cy = y / stampCell, v = y % stampCell;
  for (std::uint32_t cx = 0; cx < stamps.size(); ++cx) {
    const Stamp stamp = stamps[cx];
    if (stamp == Stamp::None) continue;
    const std::uint32_t shapeW = shapeWidth(cx, cy, stamp);
    for (std::uint32_t u = 0; u < stampCell; ++u) {
      const int part = u < shapeMargin || v < shapeMargin
                           ? 0
                           : shapeAt(stamp, shapeW, u - shapeMargin, v - shapeMargin);
      // The background is one body far above both thresholds, so it keeps its kind.
      const bool land = part == 0 ? !isIsland(stamp) : shapeEndsLand(stamp);
      out[std::size_t{cx} * stampCell + u] = land ? Expect::Land : Expect::Water;
    }
  }
}

}  // namespace terrain::test_support
