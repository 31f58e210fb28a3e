// How a banded pass splits its rows (or any other range of items) among the pool's threads: one
// banding, decided once from the split and the work's size, and handed to every step that sweeps
// the same rows. Why the bands give the serial result is told per pass in docs/banding.md.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/band_pool.h"

namespace terrain {

// Rows [begin, end): one band of a grid, or all of it.
struct RowRange {
  std::int64_t begin = 0;
  std::int64_t end = 0;
};

// `count()` consecutive bands of [0, rows) (splitBands; sizes differ by at most one, none empty),
// and the pool that runs them.
class RowBands {
 public:
  RowBands(Split split, std::int64_t rows, std::int64_t bytesPerRow)
      : rows_(rows), count_(splitBands(split, rows, bytesPerRow)), pool_(&poolOf(split)) {}

  std::int64_t count() const { return count_; }
  std::size_t size() const { return static_cast<std::size_t>(count_); }
  std::int64_t totalRows() const { return rows_; }
  BandPool& pool() const { return *pool_; }

  // The rows of band `band`, 0 <= band < count().
  RowRange rows(std::int64_t band) const {
    return {bandStart(rows_, count_, band), bandStart(rows_, count_, band + 1)};
  }

  // Calls body(band, rows(band)) once for every band, on the pool; returns when all have ended
  // and rethrows the first exception a band threw.
  template <typename Body>
  void forEach(Body&& body) const {
    pool_->run(count_, count_, [&](std::int64_t band, std::int64_t) { body(band, rows(band)); });
  }

 private:
  std::int64_t rows_;
  std::int64_t count_;
  BandPool* pool_;
};

// RowBands(split, count, bytesPerItem), each band's [begin, end) handed to body(begin, end): the
// form of a pass with one sweep over its items.
template <typename Body>
void forEachBand(Split split, std::int64_t count, std::int64_t bytesPerItem, Body&& body) {
  RowBands(split, count, bytesPerItem).forEach([&](std::int64_t, RowRange rows) {
    body(rows.begin, rows.end);
  });
}

}  // namespace terrain
