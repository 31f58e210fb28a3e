/*
 * Checks a packed map and its half-size mini map in one pass, holding five map rows at a time.
 * Each row goes through a local check of flags and codes, a comparison with the source when one is
 * given, and a labelling step that grows land and water components downwards; every second row
 * also settles a mini map row. Components are judged once they stop growing, the ocean only at the
 * end. Failures are collected in the report, and a bad header or short map read ends the run
 * early.
 */
#include "support/packed_map_check.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <utility>

namespace terrain::test_support {

namespace {

// A tile byte holds three flags above a 5-bit code, an elevation on land and a distance on water:
// 0x23 is ocean water off the shore with code 3.
constexpr std::uint8_t landBit = 0x80, shoreBit = 0x40, oceanBit = 0x20, codeMask = 0x1F;
constexpr int maxCode = 31;
constexpr std::size_t failuresKept = 20;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

bool isLand(std::uint8_t b) {
  return (b & landBit) != 0;
}

class Checker {
 public:
  Checker(MapSource* source, CheckLimits limits) : source_(source), limits_(limits) {}

  // Counts every failure but formats only the first 20, so a badly broken map does not fill memory
  // with messages.
  template <typename... Args>
  void fail(fmt::format_string<Args...> format, Args&&... args) {
    if (report_.failures++ < failuresKept) {
      report_.firstFailures.push_back(fmt::format(format, std::forward<Args>(args)...));
    }
  }

  CheckReport run(const std::string& mapPath, const std::string& miniPath);

 private:
  struct Component {
    std::uint64_t size;
    std::uint32_t firstX, firstY;  // its first tile in column order
    bool land, ocean;
  };
  struct Run {
    std::uint32_t x0, x1;  // inclusive
    // Index into `components_` once the run's row has been labelled, 0 until then.
    std::uint32_t component;
  };

  bool openMap(const std::string& mapPath, const std::string& miniPath);
  bool readRow(std::uint32_t y);
  // Null outside the map. Nothing checks which row the slot holds now, so callers must stay within
  // two rows of the current one.
  const std::uint8_t* row(std::int64_t y) const {
    return y < 0 || y >= height_ ? nullptr
                                 : rows_[static_cast<std::size_t>(y) % rows_.size()].data();
  }
  void checkTiles(std::uint32_t y);
  void checkSource(std::uint32_t y);
  void checkMiniRow(std::uint32_t j);
  void labelRow(std::uint32_t y);
  void finish(const Component& component);
  void finishMap();

  // Follows parents to the root, halving the path on the way to keep later lookups short.
  std::uint32_t find(std::uint32_t node) {
    while (parent_[node] != node) node = parent_[node] = parent_[parent_[node]];
    return node;
  }

  MapSource* source_;
  CheckLimits limits_;
  CheckReport report_;
  File map_{nullptr, std::fclose};
  File mini_{nullptr, std::fclose};
  std::uint32_t width_ = 0, height_ = 0;
  std::array<std::vector<std::uint8_t>, 5> rows_;  // rows y - 2 to y + 2
  std::vector<std::uint8_t> miniRow_, rgba_;
  std::vector<Expect> expected_;
  bool anyLand_ = false;
  std::uint64_t zeroOffShore_ = 0;  // water tiles off the shore with distance code 0

  std::vector<Run> previousRuns_, runs_;
  // `components_` are those reaching the row above; `nodes_` repeats them and appends one node per
  // run of the current row.
  std::vector<Component> components_, nodes_, nextComponents_;
  std::vector<std::uint32_t> parent_;
  std::vector<std::int64_t> newId_;
  std::uint64_t oceanBodies_ = 0;
  Component ocean_{};
  Component largestLake_{};  // the largest water body without the flag, first in column order
};

bool Checker::openMap(const std::string& mapPath, const std::string& miniPath) {
  map_.reset(std::fopen(mapPath.c_str(), "rb"));
  mini_.reset(std::fopen(miniPath.c_str(), "rb"));
  if (!map_ || !mini_) {
    fail("cannot open {} or {}", mapPath, miniPath);
    return false;
  }
  std::setvbuf(map_.get(), nullptr, _IOFBF, 1 << 20);
  std::setvbuf(mini_.get(), nullptr, _IOFBF, 1 << 20);
  auto header = [this](std::FILE* file, const std::string& path, std::uint32_t& w,
                       std::uint32_t& h) {
    std::uint8_t bytes[4];
    struct stat info {};
    if (std::fread(bytes, 1, 4, file) != 4 || ::fstat(::fileno(file), &info) != 0) {
      fail("{}: no header", path);
      return false;
    }
    // Each size is 16 bits, low byte first: bytes 2C 01 C8 00 mean 300x200, so the file must be 4
    // + 60000 = 60004 bytes long.
    w = bytes[0] | std::uint32_t{bytes[1]} << 8;
    h = bytes[2] | std::uint32_t{bytes[3]} << 8;
    const std::uint64_t expected = 4 + std::uint64_t{w} * h;
    if (static_cast<std::uint64_t>(info.st_size) != expected) {
      fail("{}: {} bytes for a {}x{} header, expected {}", path, info.st_size, w, h, expected);
      return false;
    }
    return true;
  };
  std::uint32_t miniWidth = 0, miniHeight = 0;
  if (!header(map_.get(), mapPath, width_, height_) ||
      !header(mini_.get(), miniPath, miniWidth, miniHeight)) {
    return false;
  }
  if (miniWidth != width_ / 2 || miniHeight != height_ / 2) {
    fail("mini map is {}x{} for a {}x{} map", miniWidth, miniHeight, width_, height_);
    return false;
  }
  if (source_ && (source_->width() != width_ || source_->height() != height_)) {
    fail("map is {}x{}, its source {}x{}", width_, height_, source_->width(), source_->height());
    return false;
  }
  // From 2x2 on, rows 0 and 1 exist for `run` to read, and water off the shore has water
  // neighbours for `checkTiles` to compare with.
  if (width_ < 2 || height_ < 2) {
    fail("map is {}x{}, under 2x2", width_, height_);
    return false;
  }
  for (auto& r : rows_) r.resize(width_);
  miniRow_.resize(miniWidth);
  rgba_.resize(std::size_t{width_} * 4);
  expected_.resize(width_);
  return true;
}

bool Checker::readRow(std::uint32_t y) {
  // The file is read in sequence, so y picks only the slot and must rise by one per call.
  auto& r = rows_[y % rows_.size()];
  if (std::fread(r.data(), 1, r.size(), map_.get()) != r.size()) {
    fail("map: short read at row {}", y);
    return false;
  }
  return true;
}

void Checker::checkTiles(std::uint32_t y) {
  const std::uint8_t* rows[5];
  // Five rows, because the search for a way down takes two steps and both may be vertical.
  for (int k = 0; k < 5; ++k) rows[k] = row(std::int64_t{y} + k - 2);
  const std::uint8_t* here = rows[2];
  // Code of the water tile at (x, y + dy), or -1 for land and outside the map.
  auto waterCode = [&](std::int64_t x, int dy) -> int {
    const std::uint8_t* r = rows[2 + dy];
    if (r == nullptr || x < 0 || x >= width_) return -1;
    const std::uint8_t b = r[x];
    return isLand(b) ? -1 : b & codeMask;
  };
  static constexpr int dxs[] = {-1, 1, 0, 0}, dys[] = {0, 0, -1, 1};

  for (std::uint32_t x = 0; x < width_; ++x) {
    const std::uint8_t b = here[x];
    const bool land = isLand(b);
    const bool shore = (b & shoreBit) != 0;
    const int code = b & codeMask;
    bool otherKindNear = false;
    int lowest = maxCode + 1;
    for (int k = 0; k < 4; ++k) {
      const std::int64_t nx = std::int64_t{x} + dxs[k];
      const std::uint8_t* r = rows[2 + dys[k]];
      // The map's edge counts as neither kind, so it makes no shore.
      if (r == nullptr || nx < 0 || nx >= width_) continue;
      const std::uint8_t n = r[nx];
      if (isLand(n) != land) {
        otherKindNear = true;
        continue;
      }
      if (land) continue;
      const int nCode = n & codeMask;
      lowest = std::min(lowest, nCode);
      // One step changes the distance by at most 1, so the codes, which halve it, also differ by
      // at most 1.
      if (std::abs(nCode - code) > 1) {
        fail("({}, {}): distance code {} next to water with code {}", x, y, code, nCode);
      }
      if ((n & oceanBit) != (b & oceanBit)) {
        fail("({}, {}): ocean flag differs from water neighbour ({}, {})", x, y, nx,
             std::int64_t{y} + dys[k]);
      }
    }
    if (shore != otherKindNear) {
      fail("({}, {}): shoreline flag {} with{} a neighbour of the other kind", x, y, shore,
           otherKindNear ? "" : "out");
    }
    if (land) {
      anyLand_ = true;
      if ((b & oceanBit) != 0) fail("({}, {}): land with the ocean flag", x, y);
      if (code > 30) fail("({}, {}): land elevation code {}", x, y, code);
      continue;
    }
    if (shore) {
      if (code != 0) fail("({}, {}): water on the shore with distance code {}", x, y, code);
      continue;
    }
    if (code == 0) {
      ++zeroOffShore_;  // right only on a map without land, known at the end
      continue;
    }
    // Off the shore every neighbour is water and the distance d is one more than the least of
    // theirs, m. Codes: c = ceil(d / 2), so a least code of 0 (m = 0) gives d = 1, code 1, and a
    // least code l > 0 (m = 2l - 1 or 2l) gives d = 2l or 2l + 1, code l or l + 1.
    const bool agrees =
        lowest == 0 ? code == 1 : code == lowest || code == std::min(lowest + 1, maxCode);
    if (!agrees) {
      fail("({}, {}): distance code {} off the shore, least neighbour code {}", x, y, code, lowest);
    }
    // Some path must descend: d = 2c - 1 has a neighbour at 2c - 2 (code c - 1); d = 2c has one
    // at 2c - 1 (code c) which has one at 2c - 2. At the cap the codes stop telling.
    if (code < maxCode && lowest != code - 1) {
      // At d = 4 the code is 2, and the nearest neighbour, d = 3, has code 2 as well; code 1 shows
      // only two steps away, at d = 2.
      bool descends = false;
      for (int k = 0; k < 4 && !descends; ++k) {
        const std::int64_t nx = std::int64_t{x} + dxs[k];
        if (waterCode(nx, dys[k]) != code) continue;
        for (int m = 0; m < 4 && !descends; ++m) {
          descends = waterCode(nx + dxs[m], dys[k] + dys[m]) == code - 1;
        }
      }
      if (!descends) fail("({}, {}): distance code {} with no way down to the shore", x, y, code);
    }
  }
}

void Checker::checkSource(std::uint32_t y) {
  source_->rgbaRow(y, rgba_);
  source_->expectedRow(y, expected_);
  if (y % stampCell == 0) {
    for (const Stamp stamp : source_->stampsOfRow(y)) {
      if (stamp != Stamp::None) ++report_.stamps[static_cast<std::size_t>(stamp)];
    }
  }
  const std::uint8_t* here = row(y);
  for (std::uint32_t x = 0; x < width_; ++x) {
    const std::uint8_t b = here[x];
    const std::uint8_t* p = rgba_.data() + std::size_t{x} * 4;
    // The source's pixels are opaque or nearly transparent, so the blue byte is the blue sample.
    const bool sourceWater = p[3] < 20 || p[2] == 106;
    if (isLand(b)) {
      // Land filled in from water gets code 0. Otherwise the clamped blue is halved, rounding up:
      // 130 gives 0, 151 gives 12 / 2 = 6, 235 gives 61 / 2 = 30.
      const int expectedCode = sourceWater ? 0 : (std::clamp<int>(p[2], 140, 200) - 140 + 1) / 2;
      if ((b & codeMask) != expectedCode) {
        fail("({}, {}): land code {}, its source gives {}", x, y, b & codeMask, expectedCode);
      }
    }
    if (expected_[x] != Expect::Nothing && (expected_[x] == Expect::Land) != isLand(b)) {
      fail("({}, {}): stamped tile ended as {}", x, y, isLand(b) ? "land" : "water");
    }
  }
}

void Checker::checkMiniRow(std::uint32_t j) {
  if (std::fread(miniRow_.data(), 1, miniRow_.size(), mini_.get()) != miniRow_.size()) {
    fail("mini map: short read at row {}", j);
    return;
  }
  const std::uint8_t* top = row(2 * std::int64_t{j});
  const std::uint8_t* bottom = row(2 * std::int64_t{j} + 1);
  for (std::uint32_t i = 0; i < miniRow_.size(); ++i) {
    // Column order: the left pair from top to bottom, then the right. The first water tile wins
    // with its whole byte, flags included; only four land tiles give the bottom right one.
    const std::uint8_t block[4] = {top[2 * i], bottom[2 * i], top[2 * i + 1], bottom[2 * i + 1]};
    std::uint8_t expected = block[3];
    for (const std::uint8_t b : block) {
      if (!isLand(b)) {
        expected = b;
        break;
      }
    }
    if (miniRow_[i] != expected) {
      fail("mini ({}, {}): {:#04x}, its block gives {:#04x}", i, j, miniRow_[i], expected);
    }
  }
  report_.miniTiles += miniRow_.size();
}

// Called when a component can no longer grow, so its size and first tile are final.
void Checker::finish(const Component& c) {
  if (c.land) {
    ++report_.landComponents;
    if (c.size < limits_.minIsland) {
      fail("land component of {} tiles from ({}, {})", c.size, c.firstX, c.firstY);
    }
    return;
  }
  ++report_.waterBodies;
  auto before = [](const Component& a, const Component& b) {
    // Larger first; at equal size the smaller x decides, then the smaller y, so (3, 9) comes
    // before (4, 0).
    return a.size != b.size ? a.size > b.size
                            : std::pair(a.firstX, a.firstY) < std::pair(b.firstX, b.firstY);
  };
  if (c.ocean) {
    ++oceanBodies_;
    ocean_ = c;
    report_.oceanTiles = c.size;
    return;
  }
  if (c.size < limits_.minLake) {
    fail("water body of {} tiles from ({}, {}) without the ocean flag", c.size, c.firstX, c.firstY);
  }
  if (largestLake_.size == 0 || before(c, largestLake_)) largestLake_ = c;
}

// One row of the component labelling: runs of one kind in this row join the components of the
// runs they touch in the row above; a component that no run of this row reaches is complete.
// Components are renumbered every row, so the tables never outgrow two rows.
void Checker::labelRow(std::uint32_t y) {
  const std::uint8_t* here = row(y);
  runs_.clear();
  for (std::uint32_t x = 0; x < width_;) {
    std::uint32_t end = x;
    while (end + 1 < width_ && isLand(here[end + 1]) == isLand(here[x])) ++end;
    runs_.push_back({x, end, 0});
    x = end + 1;
  }
  const auto previous = static_cast<std::uint32_t>(components_.size());
  // The components from above keep their indexes, so `previousRuns_` can address them here; run j
  // of this row becomes node previous + j.
  nodes_ = components_;
  for (const Run& run : runs_) {
    const std::uint8_t b = here[run.x0];
    // The first tile's ocean flag stands for the whole run; `checkTiles` reports a change within
    // it.
    nodes_.push_back({run.x1 - run.x0 + 1, run.x0, y, isLand(b), !isLand(b) && (b & oceanBit)});
  }
  parent_.resize(nodes_.size());
  std::iota(parent_.begin(), parent_.end(), 0U);
  auto unite = [&](std::uint32_t a, std::uint32_t b, std::uint32_t x) {
    a = find(a), b = find(b);
    if (a == b) return;
    if (nodes_[a].ocean != nodes_[b].ocean) {
      fail("({}, {}): one water body, with and without the ocean flag", x, y);
    }
    // The smaller component goes under the larger, whose root takes the summed size and the
    // earlier first tile; only the root's values count afterwards.
    if (nodes_[a].size < nodes_[b].size) std::swap(a, b);
    parent_[b] = a;
    nodes_[a].size += nodes_[b].size;
    if (std::pair(nodes_[b].firstX, nodes_[b].firstY) <
        std::pair(nodes_[a].firstX, nodes_[a].firstY)) {
      nodes_[a].firstX = nodes_[b].firstX, nodes_[a].firstY = nodes_[b].firstY;
    }
  };
  // Both lists run left to right, so one pass finds all overlaps: the run that ends first can
  // touch nothing further. Run 2-5 meets 0-3 above, then 4-9. Joining needs a shared column, so
  // diagonal contact does not count.
  for (std::size_t i = 0, j = 0; i < previousRuns_.size() && j < runs_.size();) {
    const Run& above = previousRuns_[i];
    const Run& run = runs_[j];
    if (above.x0 <= run.x1 && run.x0 <= above.x1 &&
        nodes_[above.component].land == nodes_[previous + j].land) {
      unite(above.component, previous + static_cast<std::uint32_t>(j), std::max(above.x0, run.x0));
    }
    if (above.x1 < run.x1) {
      ++i;
    } else {
      ++j;
    }
  }
  newId_.assign(nodes_.size(), -1);
  nextComponents_.clear();
  for (std::size_t j = 0; j < runs_.size(); ++j) {
    const std::uint32_t root = find(previous + static_cast<std::uint32_t>(j));
    if (newId_[root] < 0) {
      newId_[root] = static_cast<std::int64_t>(nextComponents_.size());
      nextComponents_.push_back(nodes_[root]);
    }
    runs_[j].component = static_cast<std::uint32_t>(newId_[root]);
  }
  // A component without a new number has no tile in this row, and as rows only go down it cannot
  // grow again.
  for (std::uint32_t p = 0; p < previous; ++p) {
    const std::uint32_t root = find(p);
    if (newId_[root] == -1) {
      finish(nodes_[root]);
      newId_[root] = -2;  // reported
    }
  }
  components_.swap(nextComponents_);
  previousRuns_.swap(runs_);
}

void Checker::finishMap() {
  // Components touching the last row have no row below to end them, so they must be finished
  // before the totals are used.
  for (const Component& c : components_) finish(c);
  components_.clear();
  // Without land there is no shore to measure from, so code 0 is then accepted.
  if (anyLand_ && zeroOffShore_ != 0) {
    fail("{} water tiles off the shore with distance code 0", zeroOffShore_);
  }
  if (report_.waterBodies == 0) return;
  if (oceanBodies_ != 1) {
    fail("{} water bodies carry the ocean flag", oceanBodies_);
    return;
  }
  // On equal sizes the ocean must be the body whose first tile comes earlier in column order.
  if (largestLake_.size > ocean_.size ||
      (largestLake_.size == ocean_.size && std::pair(largestLake_.firstX, largestLake_.firstY) <
                                               std::pair(ocean_.firstX, ocean_.firstY))) {
    fail("the ocean ({} tiles from ({}, {})) is not the largest body: {} tiles from ({}, {})",
         ocean_.size, ocean_.firstX, ocean_.firstY, largestLake_.size, largestLake_.firstX,
         largestLake_.firstY);
  }
}

CheckReport Checker::run(const std::string& mapPath, const std::string& miniPath) {
  if (!openMap(mapPath, miniPath)) return report_;
  // `checkTiles` looks two rows ahead, so row y + 2 must be loaded first; a map of height 2 has no
  // row 2.
  if (!readRow(0) || !readRow(1) || (height_ > 2 && !readRow(2))) return report_;
  for (std::uint32_t y = 0; y < height_; ++y) {
    checkTiles(y);
    if (source_) checkSource(y);
    labelRow(y);
    // At an odd y both rows of the block are still held. With height 5, row 4 belongs to no mini
    // row.
    if (y % 2 == 1 && y / 2 < height_ / 2) checkMiniRow(y / 2);
    // Row y - 2 is no longer needed: its slot takes row y + 3.
    if (y + 3 < height_ && !readRow(y + 3)) return report_;
  }
  finishMap();
  return report_;
}

}  // namespace

CheckReport checkPackedMap(const std::string& mapPath, const std::string& miniPath,
                           MapSource* source, CheckLimits limits) {
  return Checker(source, limits).run(mapPath, miniPath);
}

}  // namespace terrain::test_support
