// The checks that one pixel settles: land a little off water's blue, partly transparent pixels
// that their alpha makes something else, and whether there is water, land and any elevation.
#pragma once

#include <cstdint>
#include <span>

#include "terrain_gen.h"

namespace terrain {

// Blue bytes this close to waterBlue (and not it) are most likely water drawn slightly off.
inline constexpr int nearWaterBlueDistance = 3;

// Counts over the rows seen so far, and the first pixel of each, in reading order.
struct PixelTally {
  std::uint64_t width = 0;
  std::uint64_t rows = 0;
  std::uint64_t land = 0;
  std::uint64_t raisedLand = 0;  // land above elevation 0
  std::uint64_t nearWater = 0;
  std::uint64_t transparent = 0;
  CheckFinding firstLand, firstNearWater, firstTransparent;  // count unused
  // When set, one byte per pixel, row by row: `markCheck`'s pixels get 1 (flatLand: every land
  // pixel; finishPixelChecks clears them again if the land is not flat).
  std::uint8_t* mask = nullptr;
  MapCheck markCheck = MapCheck::nearWaterBlue;
};

// changedByAlpha: whether scaling by alpha makes the pixel a different tile from the one its
// straight colour, opaque, would give: true only when no straight 8-bit blue that premultiplies
// to `blue` at `alpha` classifies as the scaled pixel does.
bool changedByAlpha(std::uint8_t alpha, std::uint8_t blue);

// tallyRow: adds one classified row to the tally.
//
// Reads:   `alphaBlue` (the decoder's pairs) and `tiles`, the same row as classifyRow wrote it.
// Writes:  `tally` only, and row y of tally.mask when it is set.
// Pre:     rows come in order, y = 0, 1, ...; alphaBlue.size() >= 2 * tiles.size().
// Post:    the counts include this row; a first place is that of the first row that has any.
// Cost:    O(width), one branch-free sweep over bytes in cache; the pixels a check counts are
//          then looked at again, only on rows that have any.
// Correctness: tests/map_checks_test.cpp `MapChecks.EachMistakeGivesItsFindingAtItsPlaceAndNoOther`
//          (a fixture map per check, the finding and its place),
//          `MapChecks.CorrectedMapsGiveNone`, `MapChecks.ChangedByAlphaOnlyWhereTheStraightColourDiffers`.
void tallyRow(std::span<const std::uint8_t> alphaBlue, std::span<const std::uint8_t> tiles,
              std::uint32_t y, PixelTally& tally);

// finishPixelChecks: the tally's findings: nearWaterBlue, transparent, flatLand and noWater.
void finishPixelChecks(PixelTally& tally, MapChecks& checks);

}  // namespace terrain
