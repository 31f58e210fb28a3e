// What a tile is, and the one byte that stores it from classification to packing.
#pragma once

#include <cstdint>

namespace terrain {

using TerrainType = std::int64_t;
inline constexpr TerrainType Land = 0;
inline constexpr TerrainType Water = 1;

// The zero value is a land tile with both flags clear and Magnitude 0.
struct Terrain {
  TerrainType Type = Land;
  bool Shoreline = false;
  // Land: elevation 0..30 in steps of 0.5. Water: steps through water to the nearest shore tile.
  double Magnitude = 0;
  bool Ocean = false;
};

struct Coord {
  std::int64_t X = 0;
  std::int64_t Y = 0;
  friend bool operator==(Coord, Coord) = default;
};

// The tile byte:
//   bit 7      1 on land, 0 on water
//   land:  bit 6 Shoreline; bits 0-5 the elevation in half steps (0..60)
//   water: bit 6 Ocean;     bits 0-5 the shore step s: 0 before the distance pass and on a map
//          without land, else the distance + 1, saturated at 63. s == 1 is the shoreline: a water
//          tile touches land exactly when its distance is 0. Distances of 62 and more read as 62;
//          no output byte changes above 60 (the packed code stops at 31, the thumbnail at 20).
// Land never carries Ocean. Tiles that no pass produces (water on the shoreline with a distance
// other than 0, land with Ocean) cannot be stored.
namespace tilebits {
inline constexpr std::uint8_t land = 0x80;
inline constexpr std::uint8_t shoreline = 0x40;  // on land
inline constexpr std::uint8_t ocean = 0x40;      // on water
inline constexpr std::uint8_t value = 0x3F;      // elevation half steps, or shore step
inline constexpr std::uint8_t water = 0x00;      // a plain water tile, as classified
inline constexpr std::uint8_t maxStep = 63;
}  // namespace tilebits

// The tile a byte stands for.
constexpr Terrain terrainFromTile(std::uint8_t b) {
  if (b & tilebits::land) {
    return {.Type = Land,
            .Shoreline = (b & tilebits::shoreline) != 0,
            .Magnitude = 0.5 * (b & tilebits::value),
            .Ocean = false};
  }
  const int step = b & tilebits::value;
  return {.Type = Water,
          .Shoreline = step == 1,
          .Magnitude = step <= 1 ? 0.0 : static_cast<double>(step - 1),
          .Ocean = (b & tilebits::ocean) != 0};
}

}  // namespace terrain
