#include "decode/png_unfilter.h"

#include <cstdlib>

namespace {

inline std::uint8_t paethPredictor(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// The left-neighbour distance as a template argument lets the compiler keep the pixel's bytes
// in registers and unroll the inner loop.
template <unsigned Bpp>
void unfilterSub(std::uint8_t* row, std::size_t n) {
  for (std::size_t i = Bpp; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - Bpp]);
}

void unfilterUp(std::uint8_t* row, const std::uint8_t* prev, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prev[i]);
}

template <unsigned Bpp>
void unfilterAverage(std::uint8_t* row, const std::uint8_t* prev, std::size_t n) {
  const std::size_t head = n < Bpp ? n : Bpp;
  for (std::size_t i = 0; i < head; ++i) row[i] = static_cast<std::uint8_t>(row[i] + (prev[i] >> 1));
  for (std::size_t i = Bpp; i < n; ++i) {
    row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - Bpp] + prev[i]) >> 1));
  }
}

template <unsigned Bpp>
void unfilterPaeth(std::uint8_t* row, const std::uint8_t* prev, std::size_t n) {
  // With no left neighbour the predictor is the byte above.
  const std::size_t head = n < Bpp ? n : Bpp;
  for (std::size_t i = 0; i < head; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prev[i]);
  for (std::size_t i = Bpp; i < n; ++i) {
    row[i] = static_cast<std::uint8_t>(row[i] + paethPredictor(row[i - Bpp], prev[i], prev[i - Bpp]));
  }
}

template <unsigned Bpp>
bool unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prev, std::size_t n) {
  switch (filter) {
    case 0: return true;
    case 1: unfilterSub<Bpp>(row, n); return true;
    case 2: unfilterUp(row, prev, n); return true;
    case 3: unfilterAverage<Bpp>(row, prev, n); return true;
    case 4: unfilterPaeth<Bpp>(row, prev, n); return true;
    default: return false;
  }
}

}  // namespace

bool unfilterRow(std::uint8_t filter, std::span<std::uint8_t> row,
                 std::span<const std::uint8_t> previous, unsigned bytesPerPixel) {
  std::uint8_t* r = row.data();
  const std::uint8_t* p = previous.data();
  const std::size_t n = row.size();
  switch (bytesPerPixel) {
    case 1: return unfilter<1>(filter, r, p, n);
    case 2: return unfilter<2>(filter, r, p, n);
    case 3: return unfilter<3>(filter, r, p, n);
    case 4: return unfilter<4>(filter, r, p, n);
    case 6: return unfilter<6>(filter, r, p, n);
    default: return unfilter<8>(filter, r, p, n);
  }
}
