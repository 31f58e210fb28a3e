// What the run says after its summary about maps that were made but are most likely not what
// their maker meant, and about maps it could not find.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run_summary.h"
#include "terrain_gen.h"

namespace terrain {

// The words of one finding, with its count and first place, e.g. "120,000 pixels became land with
// blue 103-109, next to water's exact 106; first at 0, 0".
std::string checkMessage(MapCheck check, const CheckFinding& finding);

// "Warning: <name>: <checkMessage>", one line per map and finding, maps in the order given,
// findings in MapCheck's order. Correctness: tests/map_warnings_test.cpp.
std::vector<std::string> mapWarningLines(std::span<const MapOutcome> outcomes);

// The run's hints about maps it could not find, each once, for the lines before the failures:
// "Warning: no resources/maps folder in <dir>; ..." when the folder is not there, and
// "Warning: <name>: found <file>; map names are case-sensitive" for a failed map whose file is
// missing while one differing only in letter case is there. Empty when no map failed.
std::vector<std::string> missingMapHints(std::string_view workingDirectory,
                                         std::span<const MapOutcome> outcomes);

}  // namespace terrain
