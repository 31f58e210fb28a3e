#include "classify/pixel_checks.h"

#include <algorithm>
#include <cstring>

#include "classify/classify_pixels.h"
#include "decode/png_premultiply.h"

namespace terrain {

namespace {

constexpr int partlyOpaqueLast = 254;
// A land tile at elevation 0, as classification writes it: the only one whose blue can be
// 103..109.
constexpr std::uint8_t flatLandTile = tilebits::land;

bool nearWaterBlue(std::uint8_t blue) {
  return static_cast<std::uint8_t>(blue - (waterBlue - nearWaterBlueDistance)) <=
         2 * nearWaterBlueDistance;
}

bool partlyTransparent(std::uint8_t alpha) {
  return static_cast<std::uint8_t>(alpha - alphaCutoff) <= partlyOpaqueLast - alphaCutoff;
}

// Whether any of the n pairs has an alpha byte of alphaCutoff..254. Four pairs a word: each a
// 16-bit lane holding alpha (0..255) once blue is masked off, so that adding to a lane never
// carries out of it; bit 15 of a lane is set by `+ (0x8000 - 20)` exactly when alpha >= 20, and
// by `(alpha ^ 0xFF) + 0x7FFF` exactly when alpha != 255.
bool anyPartlyTransparent(const std::uint8_t* pairs, std::size_t n) {
  constexpr std::uint64_t alphaLanes = 0x00FF00FF00FF00FFULL;
  constexpr std::uint64_t topBits = 0x8000800080008000ULL;
  constexpr std::uint64_t atLeastCutoff = 0x0001000100010001ULL * (0x8000 - alphaCutoff);
  constexpr std::uint64_t belowTop = 0x0001000100010001ULL * 0x7FFF;
  std::uint64_t any = 0;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    std::uint64_t word = 0;
    std::memcpy(&word, pairs + 2 * i, 8);
    const std::uint64_t alpha = word & alphaLanes;
    any |= (alpha + atLeastCutoff) & ((alpha ^ alphaLanes) + belowTop);
  }
  bool found = (any & topBits) != 0;
  for (; i < n; ++i) found |= partlyTransparent(pairs[2 * i]);
  return found;
}

std::uint32_t clampCount(std::uint64_t n) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX));
}

void count(CheckFinding& finding, std::size_t x, std::uint32_t y) {
  if (finding.count == 0) {
    finding.x = static_cast<std::uint32_t>(x);
    finding.y = y;
  }
  if (finding.count < UINT32_MAX) ++finding.count;
}

}  // namespace

bool changedByAlpha(std::uint8_t alpha, std::uint8_t blue) {
  const std::uint8_t scaled = classifyPixel(alpha, blue);
  bool any = false;
  for (std::uint32_t straight = 0; straight <= 255; ++straight) {
    const std::uint8_t premultiplied = detail::premultipliedBlue8(straight, alpha);
    if (premultiplied < blue) continue;
    if (premultiplied > blue) break;
    any = true;
    if (classifyPixel(255, static_cast<std::uint8_t>(straight)) == scaled) return false;
  }
  // No 8-bit colour gives this pair (a 16-bit image's high bytes): nothing to say it changed.
  return any;
}

void tallyRow(std::span<const std::uint8_t> alphaBlue, std::span<const std::uint8_t> tiles,
              std::uint32_t y, PixelTally& tally) {
  const std::size_t n = tiles.size();
  const std::uint8_t* row = tiles.data();
  const std::uint8_t* pairs = alphaBlue.data();
  std::uint8_t* mask = tally.mask != nullptr ? tally.mask + std::size_t{y} * n : nullptr;
  const auto marking = [&](MapCheck check) { return mask != nullptr && tally.markCheck == check; };

  if (!tally.sawWater) tally.sawWater = std::memchr(row, tilebits::water, n) != nullptr;
  if (!tally.sawLand) {
    for (std::size_t i = 0; i < n; ++i) {
      if ((row[i] & tilebits::land) == 0) continue;
      tally.sawLand = true;
      tally.firstLand = {.count = 1, .x = static_cast<std::uint32_t>(i), .y = y};
      break;
    }
  }
  if (!tally.sawRaisedLand) {
    bool raised = false;
    for (std::size_t i = 0; i < n; ++i) raised |= row[i] > flatLandTile;
    tally.sawRaisedLand = raised;
  }
  // Blue 103..109 on land is below the elevation floor, so only land at elevation 0 can hold it.
  for (const std::uint8_t* p = row; (p = static_cast<const std::uint8_t*>(
                                         std::memchr(p, flatLandTile, n - (p - row)))) != nullptr;
       ++p) {
    const auto i = static_cast<std::size_t>(p - row);
    if (!nearWaterBlue(pairs[2 * i + 1])) continue;
    count(tally.nearWater, i, y);
    if (marking(MapCheck::nearWaterBlue)) mask[i] = 1;
  }
  if (tally.partialAlphaPossible && anyPartlyTransparent(pairs, n)) {
    {
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t alpha = pairs[2 * i];
        if (!partlyTransparent(alpha) || !changedByAlpha(alpha, pairs[2 * i + 1])) continue;
        count(tally.transparent, i, y);
        if (marking(MapCheck::transparent)) mask[i] = 1;
      }
    }
  }
}

void finishPixelChecks(const PixelTally& tally, const TerrainGrid& terrain, MapChecks& checks) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(terrain.width * terrain.height);
  checks[MapCheck::nearWaterBlue] = tally.nearWater;
  checks[MapCheck::transparent] = tally.transparent;
  checks[MapCheck::noWater] =
      tally.sawWater ? CheckFinding{} : CheckFinding{.count = clampCount(pixels), .x = 0, .y = 0};
  checks[MapCheck::flatLand] = {};
  const bool marks = tally.mask != nullptr;
  if (marks && tally.markCheck == MapCheck::noWater && !tally.sawWater) {
    std::fill(tally.mask, tally.mask + pixels, std::uint8_t{1});
  }
  if (tally.sawLand && !tally.sawRaisedLand) {
    // Flat: count the land, which this sweep alone reads whole.
    const bool marking = marks && tally.markCheck == MapCheck::flatLand;
    std::uint64_t land = 0;
    const std::span<const std::uint8_t> tiles = terrain.tiles();
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      const bool isLand = (tiles[i] & tilebits::land) != 0;
      land += isLand;
      if (marking && isLand) tally.mask[i] = 1;
    }
    checks[MapCheck::flatLand] = {.count = clampCount(land), .x = tally.firstLand.x,
                                  .y = tally.firstLand.y};
  }
}

bool landLeft(const TerrainGrid& terrain) {
  const std::span<const std::uint8_t> tiles = terrain.tiles();
  constexpr std::size_t block = 4096;
  for (std::size_t start = 0; start < tiles.size(); start += block) {
    const std::size_t end = std::min(tiles.size(), start + block);
    std::uint8_t any = 0;
    for (std::size_t i = start; i < end; ++i) any |= tiles[i];
    if ((any & tilebits::land) != 0) return true;
  }
  return false;
}

}  // namespace terrain
