// PNG row filters, the writing side: each byte stored as its difference from a prediction made
// from the bytes to its left, above, and above-left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace terrain::test_support {

enum class RowFilter : std::uint8_t {
  none = 0,
  sub = 1,
  up = 2,
  average = 3,
  paeth = 4,
  // Whichever of the five gives the smallest sum of absolute values, as common encoders choose.
  smallestSum = 5,
};

// Appends the filter byte and the filtered `row` to `out`. `up` is the row above, as long as `row`
// (zeros above the first row); `bytesPerPixel` is the distance to the byte on the left.
void appendFilteredRow(RowFilter filter, std::span<const std::uint8_t> row,
                       std::span<const std::uint8_t> up, std::size_t bytesPerPixel,
                       std::vector<std::uint8_t>& out);

}  // namespace terrain::test_support
