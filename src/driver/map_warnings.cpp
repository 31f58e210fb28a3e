/*
 * Turns the findings and failures held in finished outcomes into warning text, and hands the lines
 * back without printing them. mapWarningLines goes through the findings of maps that have counts
 * and takes each line's words from checkMessage, whose thresholds come from named constants, so
 * the text follows a change of their values. missingMapHints also looks at the disk: at the folder
 * first, then at the file names in it. Outcomes are read without a lock, so the jobs that fill
 * them in must have ended.
 */
#include "driver/map_warnings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "classify/classify_pixels.h"
#include "classify/pixel_checks.h"
#include "core/file_io.h"
#include "passes/corner_joins.h"
#include "passes/small_islands.h"

namespace terrain {

namespace {

// 120000 as "120,000".
std::string grouped(std::uint64_t n) {
  const std::string digits = fmt::format("{}", n);
  std::string text;
  // A comma goes before digit i when the digits left are a multiple of three. In "120000" that
  // holds at i = 3, and also at i = 0, where the first test prevents a leading comma.
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// The phrases carry the verb too, so noun and verb agree; 0 takes `many`.
std::string counted(std::uint64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", grouped(n), n == 1 ? one : many);
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes must be compared first, as std::equal reads as many characters of `b` as `a` has.
  // The casts are needed because std::tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string checkMessage(MapCheck check, const CheckFinding& finding) {
  const std::uint32_t n = finding.count;
  std::string what;
  // There is no default: a new MapCheck without a case would leave `what` empty and the message
  // would start at "; first at".
  switch (check) {
    case MapCheck::nearWaterBlue:
      what = fmt::format("{} land with blue {}-{}, next to water's exact {}",
                         counted(n, "pixel became", "pixels became"),
                         waterBlue - nearWaterBlueDistance, waterBlue + nearWaterBlueDistance,
                         waterBlue);
      break;
    case MapCheck::cornerLakes:
      what = fmt::format(
          "{} other water only at a corner, in lines of {} or more; tiles join by their edges, "
          "so draw rivers at least 2 pixels wide, or as steps",
          counted(n, "lake filled touches", "lakes filled touch"), minCornerChain);
      break;
    case MapCheck::cornerIslands:
      what = fmt::format(
          "{} other land only at a corner, in lines of {} or more; tiles join by their edges, "
          "so draw land at least 2 pixels wide, or as steps",
          counted(n, "island removed touches", "islands removed touch"), minCornerChain);
      break;
    case MapCheck::noWater:
      what = fmt::format("no water: all {} became land (water is alpha below {} or blue {} exactly)",
                         counted(n, "pixel", "pixels"), alphaCutoff, waterBlue);
      break;
    case MapCheck::noLand:
      what = fmt::format("no land: all {} are water once islands under {} tiles are removed",
                         counted(n, "pixel", "pixels"), minIslandSize);
      break;
    case MapCheck::transparent:
      what = fmt::format(
          "{} (alpha {}-254) whose blue, scaled by their alpha, made them other terrain than "
          "their colour",
          counted(n, "partly transparent pixel", "partly transparent pixels"), alphaCutoff);
      break;
    case MapCheck::flatLand:
      // The whole phrase changes for a single pixel, since "all 1 land pixels are" would not read.
      what = fmt::format("{} at elevation 0 (blue {} or below)",
                         n == 1 ? std::string("the one land pixel is")
                                : fmt::format("all {} land pixels are", grouped(n)),
                         elevationFloorBlue);
      break;
  }
  return fmt::format("{}; first at {}, {}", what, finding.x, finding.y);
}

std::vector<std::string> mapWarningLines(std::span<const MapOutcome> outcomes) {
  std::vector<std::string> lines;
  for (const MapOutcome& outcome : outcomes) {
    // A map that failed after its grids were made still has counts, so its warnings are given too.
    if (!outcome.counts) continue;
    for (std::size_t c = 0; c < mapCheckCount; ++c) {
      // The index doubles as the MapCheck value in the cast below, so findings must stay in the
      // enum's order.
      const CheckFinding& finding = outcome.counts->Checks.findings[c];
      if (finding.count == 0) continue;
      lines.push_back(fmt::format("Warning: {}: {}", outcome.name,
                                  checkMessage(static_cast<MapCheck>(c), finding)));
    }
  }
  return lines;
}

std::vector<std::string> missingMapHints(std::string_view workingDirectory,
                                         std::span<const MapOutcome> outcomes) {
  std::vector<std::string> lines;
  // A run without failures ends here and never touches the disk.
  if (std::none_of(outcomes.begin(), outcomes.end(),
                   [](const MapOutcome& outcome) { return outcome.failure.has_value(); })) {
    return lines;
  }
  namespace fs = std::filesystem;
  const fs::path folder(joinPath({workingDirectory, "resources", "maps"}));
  std::error_code error;
  // The overload with an error code returns false instead of throwing. This one line then stands
  // for all the failed maps.
  if (!fs::is_directory(folder, error)) {
    lines.push_back(fmt::format(
        "Warning: no resources/maps folder in {}; run terrain-gen from the folder that holds it",
        workingDirectory));
    return lines;
  }
  std::vector<std::string> present;
  // An error on opening or advancing ends the loop without an exception, and the names gathered so
  // far are still used.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    present.push_back(it->path().filename().string());
  for (const MapOutcome& outcome : outcomes) {
    // Counts mean the map's file was found and read, so its failure has another cause.
    if (!outcome.failure || outcome.counts) continue;
    const std::string wanted = outcome.name + ".png";
    // With the exact name present, letter case cannot be the reason for the failure.
    if (std::find(present.begin(), present.end(), wanted) != present.end()) continue;
    for (const std::string& file : present) {
      if (!sameIgnoringCase(file, wanted)) continue;
      lines.push_back(fmt::format("Warning: {}: found {}; map names are case-sensitive",
                                  outcome.name, file));
      // One hint per map is enough, even if both "world.png" and "WORLD.png" are there for
      // "World.png"; the directory's order decides which is named.
      break;
    }
  }
  return lines;
}

}  // namespace terrain
