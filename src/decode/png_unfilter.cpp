#include "decode/png_unfilter.h"

#include <cstdlib>

namespace terrain::detail {

namespace {

inline std::uint8_t paethPredictor(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Pixel geometry as template arguments lets the compiler unroll over the lanes. The left and
// upper-left bytes are carried in locals: reading them back from the row just written would put
// a store-to-load round trip on the critical path of every byte. `n` is a whole number of pixels
// whenever Bpp > 1. Without a row above, every byte above reads as zero.
template <unsigned Bpp, unsigned First, unsigned Count, bool HasAbove>
bool unfilterLanes(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prev,
                   std::size_t n) {
  static_assert(First + Count <= Bpp);
  const auto above = [&](std::size_t i) -> std::uint8_t {
    if constexpr (HasAbove) {
      return prev[i];
    } else {
      return 0;
    }
  };
  std::uint8_t left[Count] = {};
  std::uint8_t upperLeft[Count] = {};
  switch (filter) {
    case 0:
      return true;
    case 1:
      for (std::size_t p = 0; p < n; p += Bpp) {
        for (unsigned l = 0; l < Count; ++l) {
          left[l] = static_cast<std::uint8_t>(row[p + First + l] + left[l]);
          row[p + First + l] = left[l];
        }
      }
      return true;
    case 2:
      // Every byte, chosen lanes or not: a plain loop the compiler vectorises, far faster than
      // picking the lanes out. The other lanes come out as meaningless as they went in, and no
      // one reads them.
      if constexpr (HasAbove) {
        for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prev[i]);
      }
      return true;
    case 3:
      // Bytes left of the row count as zero.
      for (std::size_t p = 0; p < n; p += Bpp) {
        for (unsigned l = 0; l < Count; ++l) {
          const std::size_t i = p + First + l;
          left[l] = static_cast<std::uint8_t>(row[i] + ((left[l] + above(i)) >> 1));
          row[i] = left[l];
        }
      }
      return true;
    case 4:
      for (std::size_t p = 0; p < n; p += Bpp) {
        for (unsigned l = 0; l < Count; ++l) {
          const std::size_t i = p + First + l;
          const std::uint8_t up = above(i);
          left[l] = static_cast<std::uint8_t>(row[i] + paethPredictor(left[l], up, upperLeft[l]));
          upperLeft[l] = up;
          row[i] = left[l];
        }
      }
      return true;
    default:
      return false;
  }
}

using Unfilter = bool (*)(std::uint8_t, std::uint8_t*, const std::uint8_t*, std::size_t);

template <bool HasAbove>
Unfilter selectUnfilter(FilterLanes lanes) {
  if (lanes.laneCount < lanes.bytesPerPixel) {
    // The partial selections the row converters make: blue, or blue and alpha, of truecolour.
    switch (lanes.bytesPerPixel * 100 + lanes.firstLane * 10 + lanes.laneCount) {
      case 321:
        return unfilterLanes<3, 2, 1, HasAbove>;
      case 422:
        return unfilterLanes<4, 2, 2, HasAbove>;
      case 641:
        return unfilterLanes<6, 4, 1, HasAbove>;
      case 844:
        return unfilterLanes<8, 4, 4, HasAbove>;
      default:
        break;  // anything else: unfilter every byte
    }
  }
  switch (lanes.bytesPerPixel) {
    case 1:
      return unfilterLanes<1, 0, 1, HasAbove>;
    case 2:
      return unfilterLanes<2, 0, 2, HasAbove>;
    case 3:
      return unfilterLanes<3, 0, 3, HasAbove>;
    case 4:
      return unfilterLanes<4, 0, 4, HasAbove>;
    case 6:
      return unfilterLanes<6, 0, 6, HasAbove>;
    default:
      return unfilterLanes<8, 0, 8, HasAbove>;
  }
}

}  // namespace

bool unfilterRow(std::uint8_t filter, std::span<std::uint8_t> row,
                 std::span<const std::uint8_t> previous, FilterLanes lanes) {
  const Unfilter unfilter =
      previous.empty() ? selectUnfilter<false>(lanes) : selectUnfilter<true>(lanes);
  return unfilter(filter, row.data(), previous.data(), row.size());
}

}  // namespace terrain::detail
