#include "decode/png_unfilter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace terrain;
using namespace terrain::detail;

namespace {

// Unfiltering only the lanes a converter reads must give those bytes exactly as unfiltering
// every byte does, row after row (each row's prediction uses the row above as left behind). The
// first row goes without a row above on one side and with an explicit row of zeros on the other.
TEST(PngUnfilter, SelectedLanesMatchWholeRows) {
  const FilterLanes partial[] = {{3, 2, 1}, {4, 2, 2}, {6, 4, 1}, {8, 4, 4}};
  std::uint32_t seed = 7;
  const auto next = [&] {
    seed = seed * 1664525U + 1013904223U;
    return static_cast<std::uint8_t>(seed >> 24);
  };
  for (const FilterLanes lanes : partial) {
    for (int firstFilter = 0; firstFilter < 5; ++firstFilter) {
      const std::size_t bytes = lanes.bytesPerPixel * 37;
      std::vector<std::uint8_t> wholeAbove(bytes, 0);
      std::vector<std::uint8_t> lanesAbove;
      for (int y = 0; y < 12; ++y) {
        std::vector<std::uint8_t> filtered(bytes);
        for (auto& b : filtered) b = next();
        const auto filter = static_cast<std::uint8_t>((firstFilter + y) % 5);
        auto whole = filtered;
        auto selected = filtered;
        ASSERT_TRUE(
            unfilterRow(filter, whole, wholeAbove, {lanes.bytesPerPixel, 0, lanes.bytesPerPixel}));
        ASSERT_TRUE(unfilterRow(filter, selected, lanesAbove, lanes));
        for (std::size_t i = 0; i < bytes; ++i) {
          const unsigned lane = static_cast<unsigned>(i % lanes.bytesPerPixel);
          if (lane >= lanes.firstLane && lane < lanes.firstLane + lanes.laneCount) {
            ASSERT_EQ(selected[i], whole[i]) << "bpp " << lanes.bytesPerPixel << " filter "
                                             << int{filter} << " row " << y << " byte " << i;
          }
        }
        wholeAbove = whole;
        lanesAbove = selected;
      }
    }
  }
  std::vector<std::uint8_t> row(4);
  const std::vector<std::uint8_t> above(4);
  EXPECT_FALSE(unfilterRow(5, row, above, {}));
}

}  // namespace
