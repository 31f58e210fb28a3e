#include "passes/body_fill.h"

#include <algorithm>

void fillBody(TerrainGrid& grid, Coord start, FillRule rule, std::int64_t keepBelow, Body& body,
              std::vector<FillSeed>& pending) {
  const std::int64_t width = grid.width;
  const std::int64_t height = grid.height;
  const auto matches = [rule](std::uint8_t b) { return (b & rule.mask) == rule.want; };
  body.tiles = 0;
  body.first = start;
  body.runs.clear();
  pending.clear();
  pending.push_back({static_cast<std::uint16_t>(start.X), static_cast<std::uint16_t>(start.Y)});
  while (!pending.empty()) {
    const FillSeed seed = pending.back();
    pending.pop_back();
    const std::int64_t y = seed.y;
    std::uint8_t* row = grid.row(y);
    if (!matches(row[seed.x])) continue;  // taken by a run found since it was queued
    std::int64_t x0 = seed.x;
    std::int64_t x1 = seed.x;
    while (x0 > 0 && matches(row[x0 - 1])) --x0;
    while (x1 < width - 1 && matches(row[x1 + 1])) ++x1;
    for (std::int64_t x = x0; x <= x1; ++x) row[x] |= rule.set;
    const std::int64_t length = x1 - x0 + 1;
    body.tiles += length;
    if (columnOrderBefore({x0, y}, body.first)) body.first = {x0, y};
    if (body.tiles < keepBelow) body.runs.push_back({x0, y, length});
    // One seed per run of matching tiles beside this run, in the rows above and below.
    for (const std::int64_t ny : {y - 1, y + 1}) {
      if (ny < 0 || ny >= height) continue;
      const std::uint8_t* next = grid.row(ny);
      bool inRun = false;
      for (std::int64_t x = x0; x <= x1; ++x) {
        const bool m = matches(next[x]);
        if (m && !inRun) {
          pending.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(ny)});
        }
        inRun = m;
      }
    }
  }
  if (body.tiles >= keepBelow) body.runs.clear();
}

void writeRuns(TerrainGrid& grid, const Body& body, std::uint8_t tile) {
  for (const RowRun& run : body.runs) {
    std::uint8_t* row = grid.row(run.y);
    std::fill(row + run.x, row + run.x + run.length, tile);
  }
}
