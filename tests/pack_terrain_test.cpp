/*
 * Checks the packed form of a terrain grid: a four-byte header with width and height, then one
 * byte per tile, row by row. Small helpers pack a lone tile to test the bit layout; larger grids
 * test positions, the log line, packing in place and packing in bands. Packing writes a log line,
 * so the tests hold a capture while they pack, either to read that line or to keep it out of the
 * output.
 */
#include "encode/pack_terrain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid/terrain_grid.h"
#include "support/band_splits.h"
#include "support/grid_tiles.h"
#include "support/log_capture.h"

using namespace terrain;
using namespace terrain::test_support;

namespace {

TerrainGrid singleTile(Terrain tile) {
  TerrainGrid grid = landGrid(1, 1);
  setTileAt(grid, 0, 0, tile);
  return grid;
}

std::uint8_t packOne(Terrain tile) {
  const LogCapture quiet;
  // Index 4 is the first byte after the header, and so the only tile.
  return packTerrain(singleTile(tile))[4];
}

}  // namespace

TEST(PackTerrain, WorkedExampleTiles) {
  EXPECT_EQ(packOne({.Type = Land, .Shoreline = true, .Magnitude = 12.5, .Ocean = false}), 0xCD);
  EXPECT_EQ(packOne({.Type = Water, .Shoreline = false, .Magnitude = 7, .Ocean = true}), 0x24);
  EXPECT_EQ(packOne({.Type = Water, .Shoreline = true, .Magnitude = 0, .Ocean = true}), 0x60);
  EXPECT_EQ(packOne({.Type = Land}), 0x80);
  EXPECT_EQ(packOne({.Type = Water}), 0x00);
}

TEST(PackTerrain, MagnitudeCodes) {
  struct Case {
    TerrainType type;
    double magnitude;
    int code;
  };
  // Water stores half its magnitude rounded up, at most 31: 61 gives 31, and so does 500. Land
  // stores the magnitude itself rounded up, so 29.5 gives 30.
  const Case cases[] = {
      {Water, 0, 0},   {Water, 1, 1},   {Water, 2, 1},    {Water, 3, 2},
      {Water, 60, 30}, {Water, 61, 31}, {Water, 500, 31}, {Land, 0, 0},
      {Land, 0.5, 1},  {Land, 13, 13},  {Land, 29.5, 30}, {Land, 30, 30},
  };
  for (const Case& c : cases) {
    const int landBit = c.type == Land ? 0x80 : 0;
    EXPECT_EQ(packOne({.Type = c.type, .Magnitude = c.magnitude}), landBit | c.code)
        << "type " << c.type << " magnitude " << c.magnitude;
  }
}

TEST(PackTerrain, HeaderAndRowMajorLayout) {
  LogCapture log;
  TerrainGrid grid = landGrid(300, 200);
  setTileAt(grid, 7, 3, Terrain{.Type = Land, .Magnitude = 3});
  setTileAt(grid, 299, 199, Terrain{.Type = Water, .Shoreline = true});
  const auto packed = packTerrain(std::move(grid));
  // 300 * 200 tiles and 4 header bytes. The sides are stored low byte first: 300 is 0x012C, hence
  // 2C 01.
  ASSERT_EQ(packed.size(), 60004U);
  EXPECT_EQ((std::vector<std::uint8_t>(packed.begin(), packed.begin() + 4)),
            (std::vector<std::uint8_t>{0x2C, 0x01, 0xC8, 0x00}));
  EXPECT_EQ(packed[4 + 7 + 300 * 3], 0x83);
  EXPECT_EQ(packed[4 + 299 + 300 * 199], 0x40);
  EXPECT_EQ(packed[4 + 3 + 300 * 7], 0x80);  // the transposed position is an untouched land tile
}

TEST(PackTerrain, SixteenBitSides) {
  LogCapture log;
  EXPECT_EQ(packTerrain(landGrid(256, 1))[0], 0x00);
  EXPECT_EQ(packTerrain(landGrid(256, 1))[1], 0x01);
  // A height of 0 leaves the header alone, with no tile bytes.
  const auto narrow = packTerrain(landGrid(255, 0));
  EXPECT_EQ(std::vector<std::uint8_t>(narrow.begin(), narrow.end()),
            (std::vector<std::uint8_t>{0xFF, 0x00, 0x00, 0x00}));
}

TEST(PackTerrain, LogsFirstEightBytesOfTopRow) {
  LogCapture log;
  TerrainGrid grid = landGrid(8, 8);
  for (std::int64_t x = 0; x < 8; ++x)
    setTileAt(grid, x, 0, Terrain{.Type = Water, .Magnitude = static_cast<double>(2 * x)});
  setTileAt(grid, 0, 1,
            Terrain{.Type = Water, .Ocean = true});  // first column, not first row: not shown
  packTerrain(std::move(grid));
  ASSERT_EQ(log.lines().size(), 1U);
  // The eight bytes are the header, 8 and 8 in two bytes each, and the first four tiles, whose
  // water magnitudes 0, 2, 4 and 6 pack to 0 to 3.
  EXPECT_EQ(log.lines()[0],
            "Binary data (bits): 00001000 00000000 00001000 00000000 00000000 00000001 "
            "00000010 00000011 ");
}

TEST(PackTerrain, LogBinaryAsBitsShortBuffersAndNonPositiveLengths) {
  LogCapture log;
  packTerrain(landGrid(1, 1));
  const std::vector<std::uint8_t> data = {0xA5, 0x01};
  // The length is cut to the two bytes there are; 0 and -3 below still log the label, with no
  // bits.
  logBinaryAsBits(data, 8);
  logBinaryAsBits(data, 1);
  logBinaryAsBits(data, 0);
  logBinaryAsBits(data, -3);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "Binary data (bits): 00000001 00000000 00000001 00000000 10000000 ",
                             "Binary data (bits): 10100101 00000001 ",
                             "Binary data (bits): 10100101 ",
                             "Binary data (bits): ",
                             "Binary data (bits): ",
                         }));
}

// The pipeline packs the full grid in place: the result is what packing a copy gives, the copy
// leaves the original as it was, and the grid packed in place is handed over.
TEST(PackTerrain, InPlaceEqualsCopy) {
  LogCapture log;
  TerrainGrid grid = landGrid(5, 3);
  // 17 * 14 is 238, so the fifteen bytes all differ and a misplaced tile would show.
  for (std::int64_t i = 0; i < 15; ++i)
    grid.tiles()[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(17 * i);
  // The copy has to be packed first, since the move on the next line empties the grid.
  const auto copied = packTerrain(TerrainGrid(grid));
  const auto inPlace = packTerrain(std::move(grid));
  EXPECT_EQ(std::vector<std::uint8_t>(copied.begin(), copied.end()),
            std::vector<std::uint8_t>(inPlace.begin(), inPlace.end()));
  EXPECT_EQ(grid.width * grid.height, 0);
  EXPECT_EQ(log.lines().size(), 2U);
  EXPECT_EQ(log.lines()[0], log.lines()[1]);
}

// By bands of bytes, on pools of several sizes: every tile packs as it does alone, and the one
// log line shows the header and the first tiles.
TEST(PackTerrain, BandsGiveTheSerialResult) {
  TerrainGrid grid = landGrid(31, 9);
  // The cast keeps the low eight bits. As 37 is odd, the 279 tiles run through all 256 byte
  // values.
  for (std::int64_t i = 0; i < 31 * 9; ++i)
    grid.tiles()[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(37 * i + 5);
  for (const NamedSplit& s : bandSplits(31 * 9)) {
    SCOPED_TRACE(s.name);
    LogCapture log;
    const ByteBuffer packed = packTerrain(TerrainGrid(grid), s.split);
    ASSERT_EQ(packed.size(), 4U + 31 * 9);
    EXPECT_EQ(packed[0], 31);
    EXPECT_EQ(packed[2], 9);
    for (std::size_t i = 0; i < 31 * 9; ++i)
      ASSERT_EQ(packed[4 + i], packOne(terrainFromTile(grid.tiles()[i]))) << i;
    // packOne opens a nested capture of its own, so its lines do not land here and only the banded
    // call is counted.
    EXPECT_EQ(log.lines().size(), 1U);
  }
}
