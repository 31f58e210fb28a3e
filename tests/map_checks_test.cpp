// The map checks through the whole pipeline: a small map drawn with one mistake gives its finding
// at the right place and no other; the same map corrected gives none; and the outputs of every
// map are those of the pipeline's steps run without the checks.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "classify/classify_pixels.h"
#include "classify/pixel_checks.h"
#include "decode/png_decoder.h"
#include "encode/thumbnail_raster.h"
#include "passes/small_islands.h"
#include "passes/water_bodies.h"
#include "pipeline/finish_grids.h"
#include "support/log_capture.h"
#include "support/png_encoder.h"
#include "terrain_gen.h"

using namespace terrain;
using namespace terrain::test_support;

namespace {

constexpr std::uint32_t width = 64;
constexpr std::uint32_t height = 48;

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};
using Painter = std::function<Rgba(std::uint32_t x, std::uint32_t y)>;

// The base map: ocean on the left half, raised land (blue 170, elevation 15) on the right.
Rgba base(std::uint32_t x, std::uint32_t) {
  return x < width / 2 ? Rgba{0, 0, 106, 255} : Rgba{0, 0, 170, 255};
}
bool inPatch(std::uint32_t x, std::uint32_t y) {  // 8 x 8 inside the land, from (40, 20)
  return x >= 40 && x < 48 && y >= 20 && y < 28;
}
constexpr std::uint32_t lineFrom = 10;  // the row where the diagonal lines start
constexpr std::uint32_t lineLength = 30;

std::vector<std::uint8_t> draw(const Painter& paint) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const Rgba c = paint(x, y);
      rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
    }
  }
  return encodeRgbaPng(width, height, rgba);
}

// A line of water from the coast into the land, down and to the right, one tile a row: its tiles
// touch only at corners. As steps, two tiles a row, they join by edges.
Painter river(bool steps) {
  return [steps](std::uint32_t x, std::uint32_t y) {
    const std::uint32_t k = y - lineFrom;
    if (y >= lineFrom && y < lineFrom + lineLength &&
        (x == width / 2 + k || (steps && x == width / 2 + k + 1)))
      return Rgba{0, 0, 106, 255};
    return base(x, y);
  };
}
// A line of land from the coast into the ocean, down and to the left.
Painter spit(bool steps) {
  return [steps](std::uint32_t x, std::uint32_t y) {
    const std::uint32_t k = y - lineFrom;
    if (y >= lineFrom && y < lineFrom + lineLength &&
        (x + k == width / 2 - 1 || (steps && x + k == width / 2 - 2)))
      return Rgba{0, 0, 170, 255};
    return base(x, y);
  };
}

struct Case {
  const char* name;
  Painter mistake;
  MapCheck check;
  CheckFinding expected;
  std::uint64_t marked;  // pixels markCheckPlaces marks
  Painter corrected;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"lake painted blue 107", [](auto x, auto y) { return inPatch(x, y) ? Rgba{0, 0, 107, 255} : base(x, y); },
       MapCheck::nearWaterBlue, {64, 40, 20}, 64,
       [](auto x, auto y) { return inPatch(x, y) ? Rgba{0, 0, 106, 255} : base(x, y); }},
      {"land painted blue 103", [](auto x, auto y) { return inPatch(x, y) ? Rgba{9, 9, 103, 255} : base(x, y); },
       MapCheck::nearWaterBlue, {64, 40, 20}, 64,
       [](auto x, auto y) { return inPatch(x, y) ? Rgba{9, 9, 102, 255} : base(x, y); }},
      // The river's first tile joins the ocean by an edge; the other 29 are one-tile lakes.
      {"river 1 pixel wide on a diagonal", river(false), MapCheck::cornerLakes,
       {lineLength - 1, width / 2 + 1, lineFrom + 1}, lineLength, river(true)},
      {"spit 1 pixel wide on a diagonal", spit(false), MapCheck::cornerIslands,
       {lineLength - 1, width / 2 - 2, lineFrom + 1}, lineLength, spit(true)},
      {"no water", [](auto, auto) { return Rgba{0, 0, 170, 255}; }, MapCheck::noWater,
       {width * height, 0, 0}, width * height, base},
      {"only an island too small to keep",
       [](auto x, auto y) { return x >= 10 && x < 15 && y >= 10 && y < 15 ? Rgba{0, 0, 170, 255} : Rgba{0, 0, 106, 255}; },
       MapCheck::noLand, {width * height, 0, 0}, width * height,
       [](auto x, auto y) { return x >= 10 && x < 16 && y >= 10 && y < 16 ? Rgba{0, 0, 170, 255} : Rgba{0, 0, 106, 255}; }},
      // Straight blue 170 at alpha 128 reads as blue 85: elevation 0, not 15.
      {"land half transparent", [](auto x, auto y) { return inPatch(x, y) ? Rgba{0, 0, 170, 128} : base(x, y); },
       MapCheck::transparent, {64, 40, 20}, 64,
       [](auto x, auto y) { return inPatch(x, y) ? Rgba{0, 0, 85, 255} : base(x, y); }},
      // Alpha 128 on straight blue 100 reads as 50: elevation 0 either way, so it says nothing.
      {"transparent water's edge", [](auto x, auto y) { return inPatch(x, y) ? Rgba{0, 0, 212, 128} : base(x, y); },
       MapCheck::transparent, {64, 40, 20}, 64,
       [](auto x, auto y) { return inPatch(x, y) ? Rgba{0, 0, 100, 128} : base(x, y); }},
      {"land all at blue 130", [](auto x, auto) { return x < width / 2 ? Rgba{0, 0, 106, 255} : Rgba{0, 0, 130, 255}; },
       MapCheck::flatLand, {width * height / 2, width / 2, 0}, width * height / 2,
       [](auto x, auto y) { return x < width / 2 || y > 0 ? base(x, y) : Rgba{0, 0, 141, 255}; }},
  };
  return all;
}

MapResult generate(const std::vector<std::uint8_t>& png) {
  auto result = GenerateMap({.Name = "Fixture", .ImageBuffer = png, .MapInfo = "", .RemoveSmall = true});
  EXPECT_TRUE(result) << result.error().message;
  return result ? std::move(*result) : MapResult{};
}

// The pipeline's steps, as GenerateMap runs them, with nothing tallied or recorded.
FinishedGrids withoutChecks(const std::vector<std::uint8_t>& png) {
  TerrainGrid grid = TerrainGrid::uninitialised(width, height);
  const auto decoded = decodePng(png, [&](std::uint32_t y, std::span<const std::uint8_t> pairs) {
    classifyRow(pairs, {grid.row(y), width});
  });
  EXPECT_TRUE(decoded);
  removeSmallIslands(grid, true);
  processWater(grid, true);
  return finishGrids(std::move(grid), thumbnailScale);
}

void expectSameOutputs(const MapResult& result, const std::vector<std::uint8_t>& png) {
  const FinishedGrids plain = withoutChecks(png);
  EXPECT_TRUE(std::ranges::equal(result.Map, plain.Map));
  EXPECT_TRUE(std::ranges::equal(result.MiniMap, plain.MiniMap));
  EXPECT_TRUE(std::ranges::equal(result.Thumb.pixels, plain.Thumb.pixels));
}

std::string findings(const MapChecks& checks) {
  std::string text;
  for (std::size_t c = 0; c < mapCheckCount; ++c) {
    const CheckFinding& f = checks.findings[c];
    if (f.count > 0) text += fmt::format("[check {}: {} at {}, {}] ", c, f.count, f.x, f.y);
  }
  return text;
}

}  // namespace

TEST(MapChecks, EachMistakeGivesItsFindingAtItsPlaceAndNoOther) {
  LogCapture log;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto png = draw(c.mistake);
    const MapResult result = generate(png);
    const MapChecks& checks = result.Counts.Checks;
    const CheckFinding& found = checks[c.check];
    EXPECT_EQ(found.count, c.expected.count);
    EXPECT_EQ(found.x, c.expected.x);
    EXPECT_EQ(found.y, c.expected.y);
    EXPECT_EQ(checks.warnings(), 1U) << findings(checks);
    expectSameOutputs(result, png);
  }
}

TEST(MapChecks, CorrectedMapsGiveNone) {
  LogCapture log;
  EXPECT_EQ(generate(draw(base)).Counts.Checks.warnings(), 0U);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto png = draw(c.corrected);
    const MapResult result = generate(png);
    EXPECT_EQ(result.Counts.Checks.warnings(), 0U) << findings(result.Counts.Checks);
    expectSameOutputs(result, png);
  }
}

TEST(MapChecks, MarksAreThePlacesTheFindingCounts) {
  LogCapture log;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto png = draw(c.mistake);
    auto marks = markCheckPlaces("Fixture", png, c.check);
    ASSERT_TRUE(marks) << marks.error().message;
    ASSERT_EQ(marks->pixels.size(), std::size_t{width} * height);
    EXPECT_EQ(static_cast<std::uint64_t>(std::count(marks->pixels.begin(), marks->pixels.end(), 1)),
              c.marked);
    EXPECT_EQ(marks->pixels[c.expected.y * width + c.expected.x], 1);
    // The first mark in reading order is the finding's place.
    const auto first = std::find(marks->pixels.begin(), marks->pixels.end(), 1) - marks->pixels.begin();
    const bool cornerCheck = c.check == MapCheck::cornerLakes || c.check == MapCheck::cornerIslands;
    // A corner's other tile lies on the row above, so it can come first.
    EXPECT_EQ(first, cornerCheck ? (c.expected.y - 1) * width + c.expected.x - (c.check == MapCheck::cornerLakes ? 1 : -1)
                                 : c.expected.y * width + c.expected.x);
    // The corrected map marks nothing.
    auto none = markCheckPlaces("Fixture", draw(c.corrected), c.check);
    ASSERT_TRUE(none);
    EXPECT_EQ(std::count(none->pixels.begin(), none->pixels.end(), 1), 0);
  }
}

TEST(MapChecks, MarkingFailsAsGenerateMapDoes) {
  const std::vector<std::uint8_t> notPng = {'n', 'o', 't'};
  auto marks = markCheckPlaces("Fixture", notPng, MapCheck::noWater);
  ASSERT_FALSE(marks);
  EXPECT_TRUE(marks.error().message.starts_with("failed to decode PNG: ")) << marks.error().message;
}

// Scaling by alpha counts only where no straight colour gives what the scaled pixel became.
TEST(MapChecks, ChangedByAlphaOnlyWhereTheStraightColourDiffers) {
  struct Pixel {
    std::uint8_t straightBlue, alpha;
    bool changed;
  };
  const Pixel pixels[] = {
      {170, 128, true},   // elevation 15 read as 0
      {100, 128, false},  // elevation 0 either way
      {212, 128, true},   // land read as water (blue 106)
      {106, 254, true},   // water read as land (blue 105)
      {140, 20, false},   // blue 10: elevation 0 either way
      {255, 20, true},    // blue 20: elevation 0, where every straight blue that gives it is 30
      {200, 250, true},   // 196: elevation 30 read as 28
  };
  for (const Pixel& p : pixels) {
    const std::uint8_t scaled = static_cast<std::uint8_t>(p.straightBlue * p.alpha * 257U / 65280U);
    EXPECT_EQ(changedByAlpha(p.alpha, scaled), p.changed)
        << int{p.straightBlue} << " at alpha " << int{p.alpha};
  }
}
