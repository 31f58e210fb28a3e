// The run's last word on each map: what it made of the map, or why it failed.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "encode/webp_encode_thumbnail.h"
#include "terrain_gen.h"

namespace terrain {

// One map's job as it ended, filled in by the job itself.
struct MapOutcome {
  std::string name;
  std::optional<MapCounts> counts;           // none if the job failed before the grids were made
  std::optional<ThumbnailFormat> thumbnail;  // set once all three files are in place
  std::optional<std::string> failure;        // the job's error message
  double seconds = 0;                        // the job's wall time
};

// One line per outcome, in the order given, aligned as a table:
//   "Summary: <name> <W>x<H> <n> islands removed <n> lakes filled <t> s wrote 3 files, lossy
//   thumbnail" or, for a failed map, "... FAILED: <the start of its message>"; "-" stands for a
//   figure the job never reached. A map with warnings (map_warnings.h) ends ", <n> warnings below".
// Correctness: tests/run_summary_test.cpp.
std::vector<std::string> runSummaryLines(std::span<const MapOutcome> outcomes);

}  // namespace terrain
