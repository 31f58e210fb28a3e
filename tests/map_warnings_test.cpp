/*
 * Checks the text a run prints about its maps: a warning line for each finding, the warning count
 * that closes a map's summary line, and hints for maps whose file is missing. The tests build
 * MapOutcome values by hand through two helpers, so no PNG is decoded and no map is generated.
 * Warning and hint lines are compared whole and in order, so a change of wording, plural or digit
 * grouping must be made here too. Only the hint test touches the disk, in a scratch folder.
 */
#include "driver/map_warnings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch_files.h"

using namespace terrain;
using namespace terrain::test_support;

namespace fs = std::filesystem;

namespace {

// The size is fixed at 100 x 80, or 8,000 pixels, while the tests use counts as high as 1,234,567:
// the expected lines take their numbers from the findings, not from the map's size.
MapOutcome made(std::string name, MapChecks checks) {
  MapCounts counts;
  counts.Width = 100;
  counts.Height = 80;
  counts.Checks = checks;
  return {.name = std::move(name),
          .counts = counts,
          .thumbnail = ThumbnailFormat::lossy,
          .failure = std::nullopt,
          .seconds = 0.1};
}

// With no counts there are no findings to report, so a failed map matters here only to the hints,
// which are about failed maps.
MapOutcome failed(std::string name) {
  return {.name = std::move(name),
          .counts = std::nullopt,
          .thumbnail = std::nullopt,
          .failure = "failed to read map file",
          .seconds = 0};
}

}  // namespace

TEST(MapWarnings, OneLinePerMapAndFindingWithItsCountAndPlace) {
  MapChecks hawaii;
  // A finding is its count, then the x and y of its place; the line prints the count with
  // thousands separators and the place as "first at 0, 0".
  hawaii[MapCheck::nearWaterBlue] = {120000, 0, 0};
  hawaii[MapCheck::noWater] = {120000, 0, 0};
  MapChecks orkney;
  orkney[MapCheck::cornerLakes] = {76, 12, 3};
  // A count of 1 takes the singular wording, "1 island removed touches", where the lakes above
  // have the plural.
  orkney[MapCheck::cornerIslands] = {1, 5, 6};
  orkney[MapCheck::noLand] = {1000, 0, 0};
  orkney[MapCheck::transparent] = {1234567, 9, 8};
  // One pixel again, but this check has a sentence of its own for it: "the one land pixel is".
  orkney[MapCheck::flatLand] = {1, 40, 2};
  // Globe has no findings and Laurentia failed, so neither adds a line: Hawaii's two are followed
  // directly by Orkney's five.
  const std::vector<MapOutcome> outcomes = {made("Hawaii", hawaii), made("Globe", {}),
                                            failed("Laurentia"), made("Orkney", orkney)};
  EXPECT_EQ(mapWarningLines(outcomes),
            (std::vector<std::string>{
                "Warning: Hawaii: 120,000 pixels became land with blue 103-109, next to water's "
                "exact 106; first at 0, 0",
                "Warning: Hawaii: no water: all 120,000 pixels became land (water is alpha below "
                "20 or blue 106 exactly); first at 0, 0",
                "Warning: Orkney: 76 lakes filled touch other water only at a corner, in lines of "
                "20 or more; tiles join by their edges, so draw rivers at least 2 pixels wide, or "
                "as steps; first at 12, 3",
                "Warning: Orkney: 1 island removed touches other land only at a corner, in lines "
                "of 20 or more; tiles join by their edges, so draw land at least 2 pixels wide, or "
                "as steps; first at 5, 6",
                "Warning: Orkney: no land: all 1,000 pixels are water once islands under 30 tiles "
                "are removed; first at 0, 0",
                "Warning: Orkney: 1,234,567 partly transparent pixels (alpha 20-254) whose blue, "
                "scaled by their alpha, made them other terrain than their colour; first at 9, 8",
                "Warning: Orkney: the one land pixel is at elevation 0 (blue 140 or below); first "
                "at 40, 2",
            }));
  // warnings() counts the checks that found something, not the pixels: two here, though each
  // finding covers 120,000.
  EXPECT_EQ(hawaii.warnings(), 2U);
  EXPECT_EQ(orkney.warnings(), 5U);
}

TEST(MapWarnings, SummaryLineOfAMapWithWarningsSaysHowMany) {
  MapChecks two;
  two[MapCheck::nearWaterBlue] = {3, 1, 1};
  two[MapCheck::flatLand] = {10, 2, 2};
  MapChecks one;
  one[MapCheck::noLand] = {5, 0, 0};
  const std::vector<MapOutcome> outcomes = {made("Hawaii", two), made("Globe", {}),
                                            made("Orkney", one)};
  const auto lines = runSummaryLines(outcomes);
  // Globe keeps its summary line although it has no warnings.
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_TRUE(lines[0].ends_with("wrote 3 files, lossy thumbnail, 2 warnings below")) << lines[0];
  // The line must stop after the thumbnail: no "0 warnings" is added.
  EXPECT_TRUE(lines[1].ends_with("wrote 3 files, lossy thumbnail")) << lines[1];
  EXPECT_TRUE(lines[2].ends_with("wrote 3 files, lossy thumbnail, 1 warning below")) << lines[2];
}

TEST(MapWarnings, HintsForMissingMaps) {
  const TempDir scratch{"map_warnings_test"};
  const std::string root = scratch.path().string();
  const std::vector<MapOutcome> someFailed = {made("Globe", {}), failed("Hawaii"),
                                              failed("Orkney")};
  // No folder: one line, whatever else is missing.
  EXPECT_EQ(missingMapHints(root, someFailed),
            std::vector<std::string>{"Warning: no resources/maps folder in " + root +
                                     "; run terrain-gen from the folder that holds it"});
  // Nothing failed: nothing to say, folder or not.
  EXPECT_TRUE(missingMapHints(root, std::vector<MapOutcome>{made("Globe", {})}).empty());

  const fs::path mapsDir = scratch.path() / "resources" / "maps";
  fs::create_directories(mapsDir);
  writeFileBytes(mapsDir / "hawaii.png", {1});
  // This name differs from Orkney.png by more than case, so Orkney gets no hint.
  writeFileBytes(mapsDir / "orkney.PNG.bak", {1});
  EXPECT_EQ(missingMapHints(root, someFailed),
            std::vector<std::string>{
                "Warning: Hawaii: found hawaii.png; map names are case-sensitive"});
  // A map that is there and failed for another reason gets no hint.
  writeFileBytes(mapsDir / "Hawaii.png", {1});
  // hawaii.png is still there, but the exact name now exists beside it and wins.
  EXPECT_TRUE(missingMapHints(root, someFailed).empty());
}
