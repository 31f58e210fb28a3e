/*
 * Pins how one tile byte maps to a terrain record and back, and how a grid lays its tiles out in
 * memory. The first tests convert single bytes: a table of known pairs, then a round trip over the
 * whole range, then the upper limit of water distances. The last one writes a small grid row by
 * row and reads it back through each view of the same storage.
 */
#include "grid/terrain_grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/grid_tiles.h"

using namespace terrain;
using namespace terrain::test_support;

namespace {

// Exact comparison of the magnitudes works because they are whole or half numbers, which a double
// holds without rounding.
bool sameTerrain(Terrain a, Terrain b) {
  return a.Type == b.Type && a.Shoreline == b.Shoreline && a.Magnitude == b.Magnitude &&
         a.Ocean == b.Ocean;
}

struct ReadCase {
  std::uint8_t tile;
  Terrain reads;
};

TEST(TerrainGrid, TileBytesReadAsTheirRecords) {
  // Land stores twice its elevation in the low six bits: 0x99 is 0x80 + 25, so 12.5. Water stores
  // its distance plus one, since 0 and 1 both mean distance 0, without and with shoreline: 0x48 is
  // 0x40 + 8, so ocean at distance 7. Bit 0x40 means shoreline on land but ocean on water.
  const std::vector<ReadCase> cases = {
      {0x00, {.Type = Water}},
      {0x01, {.Type = Water, .Shoreline = true}},
      {0x02, {.Type = Water, .Magnitude = 1}},
      {0x05, {.Type = Water, .Magnitude = 4}},
      {0x3F, {.Type = Water, .Magnitude = 62}},
      {0x40, {.Type = Water, .Ocean = true}},
      {0x41, {.Type = Water, .Shoreline = true, .Ocean = true}},
      {0x48, {.Type = Water, .Magnitude = 7, .Ocean = true}},
      {0x80, {.Type = Land}},
      {0x81, {.Type = Land, .Magnitude = 0.5}},
      {0x99, {.Type = Land, .Magnitude = 12.5}},
      {0xBC, {.Type = Land, .Magnitude = 30}},
      {0xC0, {.Type = Land, .Shoreline = true}},
      {0xD9, {.Type = Land, .Shoreline = true, .Magnitude = 12.5}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.tile));
    EXPECT_TRUE(sameTerrain(terrainFromTile(c.tile), c.reads));
    EXPECT_EQ(tileFromTerrain(c.reads), c.tile);
  }
}

// Every byte a pass can produce stands for one record and back: land with its flag and 61
// elevations, water with Ocean and every step.
TEST(TerrainGrid, EveryProducibleByteRoundTrips) {
  int producible = 0;
  for (int b = 0; b < 256; ++b) {
    const auto tile = static_cast<std::uint8_t>(b);
    const bool land = (tile & tilebits::land) != 0;
    // Elevations end at 30, stored as 60, so land values 61 to 63 have no record to come from.
    if (land && (tile & tilebits::value) > 60) continue;
    ++producible;
    EXPECT_EQ(tileFromTerrain(terrainFromTile(tile)), tile) << b;
  }
  // Land gives 122 bytes and water 128, 250 in all; the count shows that the skip above left out
  // just six.
  EXPECT_EQ(producible, 2 * 61 + 2 * 64);
}

TEST(TerrainGrid, WaterDistancesSaturateAtSixtyTwo) {
  for (const double distance : {62.0, 63.0, 100.0, 1e9}) {
    // Distance 62 is stored as 63, the most six bits hold. An unclamped 63 would become 64 and
    // spill into the ocean bit.
    EXPECT_EQ(terrainFromTile(tileFromTerrain({.Type = Water, .Magnitude = distance})).Magnitude,
              62.0);
  }
  EXPECT_EQ(terrainFromTile(tileFromTerrain({.Type = Water, .Magnitude = 61})).Magnitude, 61.0);
}

// Rows stored one after another, in the order images decode, behind the header room the packed
// format fills in place; a new grid's tiles read as the zero tile.
TEST(TerrainGrid, RowsFollowOneAnotherBehindTheHeaderRoom) {
  TerrainGrid grid = TerrainGrid::uninitialised(3, 2);
  for (std::int64_t y = 0; y < 2; ++y) {
    // Tens give the row and units the column, so a swapped or padded layout would show in the
    // values.
    for (std::int64_t x = 0; x < 3; ++x) grid.row(y)[x] = static_cast<std::uint8_t>(10 * y + x);
  }
  const TerrainGrid& view = grid;
  EXPECT_EQ(std::vector<std::uint8_t>(view.tiles().begin(), view.tiles().end()),
            (std::vector<std::uint8_t>{0, 1, 2, 10, 11, 12}));
  EXPECT_EQ(std::vector<std::uint8_t>(view.bytes.begin() + packedHeaderBytes, view.bytes.end()),
            (std::vector<std::uint8_t>{0, 1, 2, 10, 11, 12}));
  EXPECT_EQ(view.row(1)[2], 12);

  const TerrainGrid fresh = landGrid(3, 2);
  for (const std::uint8_t b : fresh.tiles()) {
    EXPECT_TRUE(sameTerrain(terrainFromTile(b), Terrain{}));
  }
}

}  // namespace
