#include "classify/pixel_checks.h"

#include <algorithm>

#include "classify/classify_pixels.h"
#include "decode/png_premultiply.h"

namespace terrain {

namespace {

constexpr int partlyOpaqueLast = 254;

bool nearWaterBlue(std::uint8_t blue) {
  return static_cast<std::uint8_t>(blue - (waterBlue - nearWaterBlueDistance)) <=
         2 * nearWaterBlueDistance;
}

bool partlyTransparent(std::uint8_t alpha) {
  return static_cast<std::uint8_t>(alpha - alphaCutoff) <= partlyOpaqueLast - alphaCutoff;
}

std::uint32_t clampCount(std::uint64_t n) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX));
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
  const std::uint8_t* pairs = alphaBlue.data();
  // 32-bit sums: a row holds at most 65535 pixels. Branch-free, so the loop vectorises.
  std::uint32_t land = 0, raised = 0, near = 0, partial = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t alpha = pairs[2 * i];
    const std::uint8_t blue = pairs[2 * i + 1];
    const std::uint32_t isLand = tiles[i] >> 7;
    land += isLand;
    raised += tiles[i] > tilebits::land;
    near += isLand & static_cast<std::uint32_t>(nearWaterBlue(blue));
    partial += static_cast<std::uint32_t>(partlyTransparent(alpha));
  }
  tally.width = n;
  tally.rows = std::uint64_t{y} + 1;
  std::uint8_t* mask = tally.mask != nullptr ? tally.mask + std::uint64_t{y} * n : nullptr;
  const auto marking = [&](MapCheck check) { return mask != nullptr && tally.markCheck == check; };

  if (land > 0 && (tally.land == 0 || marking(MapCheck::flatLand))) {
    for (std::size_t i = 0; i < n; ++i) {
      if ((tiles[i] & tilebits::land) == 0) continue;
      if (tally.land == 0 && tally.firstLand.count == 0) {
        tally.firstLand = {.count = 1, .x = static_cast<std::uint32_t>(i), .y = y};
      }
      if (!marking(MapCheck::flatLand)) break;
      mask[i] = 1;
    }
  }
  if (near > 0 && (tally.nearWater == 0 || marking(MapCheck::nearWaterBlue))) {
    for (std::size_t i = 0; i < n; ++i) {
      if ((tiles[i] & tilebits::land) == 0 || !nearWaterBlue(pairs[2 * i + 1])) continue;
      if (tally.nearWater == 0 && tally.firstNearWater.count == 0) {
        tally.firstNearWater = {.count = 1, .x = static_cast<std::uint32_t>(i), .y = y};
      }
      if (!marking(MapCheck::nearWaterBlue)) break;
      mask[i] = 1;
    }
  }
  // A partly transparent pixel counts only where its alpha changed what it became, which takes
  // a look at each of them.
  std::uint32_t changed = 0;
  if (partial > 0) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t alpha = pairs[2 * i];
      if (!partlyTransparent(alpha) || !changedByAlpha(alpha, pairs[2 * i + 1])) continue;
      if (tally.transparent == 0 && changed == 0) {
        tally.firstTransparent = {.count = 1, .x = static_cast<std::uint32_t>(i), .y = y};
      }
      ++changed;
      if (marking(MapCheck::transparent)) mask[i] = 1;
    }
  }
  tally.land += land;
  tally.raisedLand += raised;
  tally.nearWater += near;
  tally.transparent += changed;
}

void finishPixelChecks(PixelTally& tally, MapChecks& checks) {
  const std::uint64_t pixels = tally.width * tally.rows;
  const auto at = [](std::uint64_t count, CheckFinding first) {
    return count == 0 ? CheckFinding{} : CheckFinding{clampCount(count), first.x, first.y};
  };
  checks[MapCheck::nearWaterBlue] = at(tally.nearWater, tally.firstNearWater);
  checks[MapCheck::transparent] = at(tally.transparent, tally.firstTransparent);
  checks[MapCheck::flatLand] =
      tally.raisedLand == 0 ? at(tally.land, tally.firstLand) : CheckFinding{};
  checks[MapCheck::noWater] = tally.land == pixels ? at(pixels, {}) : CheckFinding{};

  if (tally.mask == nullptr) return;
  const MapCheck marked = tally.markCheck;
  if (marked == MapCheck::flatLand && checks[MapCheck::flatLand].count == 0) {
    std::fill(tally.mask, tally.mask + pixels, std::uint8_t{0});
  }
  if (marked == MapCheck::noWater && checks[MapCheck::noWater].count > 0) {
    std::fill(tally.mask, tally.mask + pixels, std::uint8_t{1});
  }
}

}  // namespace terrain
