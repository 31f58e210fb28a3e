// The checks that pixels settle: land a little off water's blue, partly transparent pixels that
// their alpha makes something else, and whether there is water, land and any elevation.
#pragma once

#include <cstdint>
#include <span>

#include "grid/terrain_grid.h"
#include "terrain_gen.h"

namespace terrain {

// Blue bytes this close to waterBlue (and not it) are most likely water drawn slightly off.
inline constexpr int nearWaterBlueDistance = 3;

// What the rows seen so far hold, and the first pixel of each finding, in reading order.
struct PixelTally {
  // Set before the first row: whether the image can hold alpha other than 0 and 255 (a colour
  // type with alpha, or a palette, whose transparency chunk may give any).
  bool partialAlphaPossible = true;
  bool sawWater = false;
  bool sawRaisedLand = false;  // land above elevation 0
  bool sawLand = false;
  CheckFinding firstLand, nearWater, transparent;
  // When set, one byte per pixel, row by row: `markCheck`'s pixels get 1 (finishPixelChecks marks
  // those of flatLand and noWater).
  std::uint8_t* mask = nullptr;
  MapCheck markCheck = MapCheck::nearWaterBlue;
};

// changedByAlpha: whether scaling by alpha makes the pixel a different tile from the one its
// straight colour, opaque, would give: true only when no straight 8-bit blue that premultiplies
// to `blue` at `alpha` classifies as the scaled pixel does.
bool changedByAlpha(std::uint8_t alpha, std::uint8_t blue);

// tallyRow: adds one classified row to the tally.
//
// Reads:   `tiles`, the row as classifyRow wrote it; of `alphaBlue` (the decoder's pairs) only the
//          blue of land at elevation 0 (where blue 103..109 can be) and, where partly transparent
//          alpha is possible, the alpha.
// Writes:  `tally` only, and row y of tally.mask when it is set.
// Pre:     rows come in order, y = 0, 1, ...; alphaBlue.size() >= 2 * tiles.size().
// Post:    the findings include this row; a first place is that of the first row that has any.
// Cost:    O(width) at most, mostly far less: water, land and raised land are each looked for
//          only until first seen (memchr and a short sweep), blue only at land of elevation 0,
//          alpha only in images that can hold it partial.
// Correctness: tests/map_checks_test.cpp `MapChecks.EachMistakeGivesItsFindingAtItsPlaceAndNoOther`
//          (a fixture map per check, the finding and its place),
//          `MapChecks.CorrectedMapsGiveNone`, `MapChecks.ChangedByAlphaOnlyWhereTheStraightColourDiffers`.
void tallyRow(std::span<const std::uint8_t> alphaBlue, std::span<const std::uint8_t> tiles,
              std::uint32_t y, PixelTally& tally);

// finishPixelChecks: the findings nearWaterBlue, transparent, flatLand and noWater, from the
// tally and the classified grid (read whole only when no land above elevation 0 was seen).
void finishPixelChecks(const PixelTally& tally, const TerrainGrid& terrain, MapChecks& checks);

// landLeft: whether any tile is land; reads the grid only up to the first land tile.
bool landLeft(const TerrainGrid& terrain);

}  // namespace terrain
