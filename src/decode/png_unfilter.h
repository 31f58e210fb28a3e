// Reverses the per-scanline filters (None, Sub, Up, Average, Paeth).
#pragma once

#include <cstdint>
#include <span>

namespace terrain::detail {

// The bytes of each pixel that are to be unfiltered: lanes [firstLane, firstLane + laneCount)
// of every `bytesPerPixel`-byte group. A filter predicts a byte only from bytes of the same lane
// (left, above, above-left), so lanes that nobody reads may be left holding anything, in this
// row and in the rows below. Samples narrower than a byte use bytesPerPixel 1, one lane.
struct FilterLanes {
  unsigned bytesPerPixel = 1;  // 1 to 8
  unsigned firstLane = 0;
  unsigned laneCount = 1;
};

// Unfilters the chosen lanes of `row` in place. `previous` is the row above as left by the
// previous call, of the same length, or empty for the first row of an image or interlace pass
// (which filters see as a row of zeros).
// Returns false for an unknown filter type.
bool unfilterRow(std::uint8_t filter, std::span<std::uint8_t> row,
                 std::span<const std::uint8_t> previous, FilterLanes lanes);

}  // namespace terrain::detail
