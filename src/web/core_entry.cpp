// The browser core's entries for JavaScript, wrapped by viewer/js/terrain_core_client.js:
//   makeMap(name, png, options)
//     -> { error, summary, seconds, counts, files, thumbFormat, sourceLand, limits, checks,
//          nearMisses, heapBytes }
// `png` is a Uint8Array (copied in); `options.sourceLand` asks for the source's classification.
//   checks      [{ check, index, count, x, y, message }]: what the run warns about, its words
//   nearMisses  [{ kind: 'island' | 'lake', tiles, margin, minX, minY, maxX, maxY, x, y }]
//   markCheck(name, png, index) -> { error, width, height, pixels }: 1 on every pixel the check
//     with that index (MapCheck's order) counts.
// Every result is a fresh object, and new fields may be added without breaking callers.
#include <emscripten/bind.h>
#include <emscripten/heap.h>
#include <emscripten/val.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "passes/small_islands.h"
#include "passes/water_bodies.h"
#include "web/browser_map.h"

namespace terrain {

namespace {

using emscripten::val;

// MapCheck's values by name, for the page.
constexpr std::array<const char*, mapCheckCount> checkNames = {
    "nearWaterBlue", "cornerLakes", "cornerIslands", "noWater",
    "noLand",        "transparent", "flatLand"};

// A JavaScript copy of the bytes: the heap they are in may move when it grows.
val copyOut(std::span<const std::uint8_t> bytes) {
  return val(emscripten::typed_memory_view(bytes.size(), bytes.data())).call<val>("slice");
}

std::vector<std::uint8_t> copyIn(const val& array) {
  std::vector<std::uint8_t> bytes(array["length"].as<std::size_t>());
  val(emscripten::typed_memory_view(bytes.size(), bytes.data())).call<void>("set", array);
  return bytes;
}

val makeMap(const std::string& name, const val& png, const val& options) {
  BrowserMapRequest request{.name = name, .png = copyIn(png), .sourceLand = false};
  if (!options.isUndefined() && !options.isNull() && options["sourceLand"].as<bool>())
    request.sourceLand = true;
  BrowserMap made = makeBrowserMap(std::move(request));

  val result = val::object();
  result.set("error", made.error);
  result.set("summary", made.summaryLine);
  result.set("seconds", made.seconds);
  if (made.counts) {
    val counts = val::object();
    counts.set("width", made.counts->Width);
    counts.set("height", made.counts->Height);
    counts.set("islandsRemoved", static_cast<double>(made.counts->IslandsRemoved));
    counts.set("lakesFilled", static_cast<double>(made.counts->LakesFilled));
    result.set("counts", counts);
  } else {
    result.set("counts", val::null());
  }
  if (made.error.empty()) {
    val files = val::object();
    files.set("bin", copyOut({made.map.data(), made.map.size()}));
    files.set("mini", copyOut({made.miniMap.data(), made.miniMap.size()}));
    files.set("thumb", copyOut(made.thumb));
    result.set("files", files);
    result.set("thumbFormat",
               std::string(made.thumbFormat == ThumbnailFormat::lossless ? "lossless" : "lossy"));
  } else {
    result.set("files", val::null());
  }
  if (!made.sourceLand.empty()) result.set("sourceLand", copyOut(made.sourceLand));
  // The cleaning's limits, for the page to quote: bodies under these many tiles are changed.
  val limits = val::object();
  limits.set("island", minIslandSize);
  limits.set("lake", minLakeSize);
  result.set("limits", limits);
  val checks = val::array();
  for (const BrowserCheck& found : made.checks) {
    val check = val::object();
    check.set("check", std::string(checkNames[static_cast<std::size_t>(found.check)]));
    check.set("index", static_cast<std::uint32_t>(found.check));
    check.set("count", found.finding.count);
    check.set("x", found.finding.x);
    check.set("y", found.finding.y);
    check.set("message", found.message);
    checks.call<void>("push", check);
  }
  result.set("checks", checks);
  val misses = val::array();
  for (const NearMiss& near : made.nearMisses) {
    val miss = val::object();
    miss.set("kind", std::string(near.island ? "island" : "lake"));
    const auto number = [&](const char* key, std::int64_t value) {
      miss.set(key, static_cast<double>(value));
    };
    number("tiles", near.tiles);
    number("margin", near.margin);
    number("minX", near.minX);
    number("minY", near.minY);
    number("maxX", near.maxX);
    number("maxY", near.maxY);
    number("x", near.x);
    number("y", near.y);
    misses.call<void>("push", miss);
  }
  result.set("nearMisses", misses);
  // The heap after the job: it grows to the largest map made and never shrinks.
  result.set("heapBytes", static_cast<double>(emscripten_get_heap_size()));
  return result;
}

val markCheck(const std::string& name, const val& png, std::uint32_t index) {
  val result = val::object();
  if (index >= mapCheckCount) {
    result.set("error", std::string("no such check"));
    return result;
  }
  const std::vector<std::uint8_t> bytes = copyIn(png);
  auto marks = markCheckPlaces(name, bytes, static_cast<MapCheck>(index));
  if (!marks) {
    result.set("error", marks.error().message);
    return result;
  }
  result.set("error", std::string());
  result.set("width", marks->width);
  result.set("height", marks->height);
  result.set("pixels", copyOut(marks->pixels));
  return result;
}

}  // namespace

EMSCRIPTEN_BINDINGS(terrain_core) {
  emscripten::function("makeMap", &makeMap);
  emscripten::function("markCheck", &markCheck);
}

}  // namespace terrain
