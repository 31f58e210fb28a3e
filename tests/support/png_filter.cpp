/*
 * Filters one row at a time for the PNG encoder. A row is either given a fixed filter or tried
 * with all five, and the winner's number is written before the bytes it produced. Trial and final
 * output share filteredByte, so the cost compared is that of the bytes actually stored.
 */
#include "support/png_filter.h"

#include <cstdlib>

namespace terrain::test_support {

namespace {

// With p = a + b - c, the three values are p's distances from a, b and c; ties go to a, then b.
// For a = 10, b = 20, c = 12, p is 18 and the distances are 8, 2 and 6, so b wins.
int paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Byte `i` of `row` under filter `filter` (0-4).
std::uint8_t filteredByte(std::uint8_t filter, const std::uint8_t* row, const std::uint8_t* up,
                          std::size_t i, std::size_t bytesPerPixel) {
  const int a = i >= bytesPerPixel ? row[i - bytesPerPixel] : 0;
  const int b = up[i];
  const int c = i >= bytesPerPixel ? up[i - bytesPerPixel] : 0;
  const int predicted = filter == 0   ? 0
                        : filter == 1 ? a
                        : filter == 2 ? b
                        : filter == 3 ? (a + b) / 2
                                      : paeth(a, b, c);
  // The difference wraps modulo 256: 3 predicted as 5 is stored as 254, and adding 5 back gives 3.
  return static_cast<std::uint8_t>(row[i] - predicted);
}

// The first filter whose output has the smallest sum of absolute values (bytes read as signed).
std::uint8_t smallestSumFilter(std::span<const std::uint8_t> row, std::span<const std::uint8_t> up,
                               std::size_t bytesPerPixel) {
  long bestCost = -1;
  std::uint8_t best = 0;
  for (std::uint8_t filter = 0; filter < 5; ++filter) {
    long cost = 0;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const auto byte = filteredByte(filter, row.data(), up.data(), i, bytesPerPixel);
      // Read as signed, 254 costs 2, the same as a difference of +2.
      cost += std::abs(static_cast<std::int8_t>(byte));
    }
    // Strictly less, so the lowest filter number wins a tie, and an empty row gets filter 0.
    if (bestCost < 0 || cost < bestCost) {
      bestCost = cost;
      best = filter;
    }
  }
  return best;
}

}  // namespace

void appendFilteredRow(RowFilter filter, std::span<const std::uint8_t> row,
                       std::span<const std::uint8_t> up, std::size_t bytesPerPixel,
                       std::vector<std::uint8_t>& out) {
  const std::uint8_t chosen = filter == RowFilter::smallestSum
                                  ? smallestSumFilter(row, up, bytesPerPixel)
                                  : static_cast<std::uint8_t>(filter);
  out.push_back(chosen);
  for (std::size_t i = 0; i < row.size(); ++i) {
    out.push_back(filteredByte(chosen, row.data(), up.data(), i, bytesPerPixel));
  }
}

}  // namespace terrain::test_support
