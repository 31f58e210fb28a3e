/*
 * Builds the summary table in two passes. cellsOf first turns each outcome into strings;
 * runSummaryLines then measures the widest cell of each column and pads the rows to it. No line
 * can be formatted before all the cells exist, because the last row may be the widest. The result
 * text comes last and unpadded, so its length disturbs no column.
 */
#include "driver/run_summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace terrain {

namespace {

// A failure's message is cut here: its first phrases name the failed step and the map; the
// "Failed Map" line before the summary has the whole of it.
constexpr std::size_t reasonLength = 72;

std::string startOf(std::string_view message) {
  if (message.size() <= reasonLength) return std::string(message);
  // Leaves room for the dots: a message of 73 bytes keeps at most 69 and gains "...", while one of
  // 72 stays whole.
  std::size_t cut = reasonLength - 3;
  // Not inside a UTF-8 sequence (a path can hold any).
  while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
  // message[cut] is the first byte dropped, so a split character goes entirely: one on bytes 67 to
  // 69 moves the cut from 69 to 67.
  return std::string(message.substr(0, cut)) + "...";
}

struct Cells {
  std::string name, size, islands, lakes, seconds, result;
};

Cells cellsOf(const MapOutcome& outcome) {
  Cells cells{.name = outcome.name,
              .size = "-",
              .islands = "-",
              .lakes = "-",
              .seconds = fmt::format("{:.1f}", outcome.seconds),
              .result = ""};
  // Independent of failure: a map whose files could not be written shows its figures beside
  // "FAILED".
  if (outcome.counts) {
    cells.size = fmt::format("{}x{}", outcome.counts->Width, outcome.counts->Height);
    cells.islands = fmt::format("{}", outcome.counts->IslandsRemoved);
    cells.lakes = fmt::format("{}", outcome.counts->LakesFilled);
  }
  if (outcome.failure) {
    cells.result = "FAILED: " + startOf(*outcome.failure);
  } else if (outcome.thumbnail) {
    cells.result =
        fmt::format("wrote 3 files, {} thumbnail",
                    *outcome.thumbnail == ThumbnailFormat::lossless ? "lossless" : "lossy");
  }
  // Appended to either result, since a failed map with counts can have warnings as well.
  if (const std::uint32_t warnings = outcome.counts ? outcome.counts->Checks.warnings() : 0) {
    cells.result += fmt::format(", {} warning{} below", warnings, warnings == 1 ? "" : "s");
  }
  return cells;
}

}  // namespace

std::vector<std::string> runSummaryLines(std::span<const MapOutcome> outcomes) {
  std::vector<Cells> rows;
  rows.reserve(outcomes.size());
  for (const MapOutcome& outcome : outcomes) rows.push_back(cellsOf(outcome));

  std::size_t name = 0, size = 0, islands = 0, lakes = 0, seconds = 0;
  for (const Cells& row : rows) {
    // Widths are in bytes, so a name with multi-byte characters may make its column wider than it
    // looks.
    name = std::max(name, row.name.size());
    size = std::max(size, row.size.size());
    islands = std::max(islands, row.islands.size());
    lakes = std::max(lakes, row.lakes.size());
    seconds = std::max(seconds, row.seconds.size());
  }
  std::vector<std::string> lines;
  lines.reserve(rows.size());
  for (const Cells& row : rows) {
    // Each value is followed by its width, which fills the nested braces, so the pairs must keep
    // this order. Names are padded on the right, figures on the left.
    lines.push_back(fmt::format(
        "Summary: {:<{}}  {:>{}}  {:>{}} islands removed  {:>{}} lakes filled  {:>{}} s  {}",
        row.name, name, row.size, size, row.islands, islands, row.lakes, lakes, row.seconds,
        seconds, row.result));
  }
  return lines;
}

}  // namespace terrain
