// One map made for the viewer: what the batch makes of a PNG, as bytes in memory instead of files,
// with the lines the batch would log for it. The browser build's entry (core_entry.cpp) hands this
// to JavaScript field by field; natively it is a plain function the tests can call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_buffer.h"
#include "encode/webp_encode_thumbnail.h"
#include "terrain_gen.h"
#include "web/near_misses.h"

namespace terrain {

struct BrowserMapRequest {
  std::string name;               // the map's name: the PNG's file name without ".png"
  std::vector<std::uint8_t> png;  // the whole PNG file
  bool sourceLand = false;        // also return the source's classification, pixel by pixel
};

// One check that found something, with the words the run's warning line gives it.
struct BrowserCheck {
  MapCheck check = MapCheck::nearWaterBlue;
  CheckFinding finding;
  std::string message;  // the run's "Warning: <name>: " line without its prefix
};

struct BrowserMap {
  // The batch's message for a map it refuses, as its "Failed Map" line gives it; empty on success.
  std::string error;
  ByteBuffer map;                   // <name>.bin
  ByteBuffer miniMap;               // <name>Mini.bin
  std::vector<std::uint8_t> thumb;  // <name>Thumb.webp
  ThumbnailFormat thumbFormat = ThumbnailFormat::lossy;
  std::optional<MapCounts> counts;       // none if the map failed before its grids were made
  std::string summaryLine;               // the batch's summary line for this map alone
  std::vector<std::uint8_t> sourceLand;  // when asked: 1 where the source pixel is land, else 0
  double seconds = 0;                    // the job's wall time, as the summary line shows it
  std::vector<BrowserCheck> checks;      // the findings of counts->Checks, in MapCheck's order
  std::vector<NearMiss> nearMisses;      // kept bodies just over the limits (near_misses.h)
};

// Never throws for a bad image: a refusal is `error`, as in the batch. Running out of memory
// fails the map with the batch's message for it.
BrowserMap makeBrowserMap(BrowserMapRequest request);

}  // namespace terrain
