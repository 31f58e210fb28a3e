// Reverses the per-scanline filters (None, Sub, Up, Average, Paeth).
#pragma once

#include <cstdint>
#include <span>

// Unfilters `row` in place. `previous` is the unfiltered row above, of the same length (all zero
// for the first row of an image or of an interlace pass). `bytesPerPixel` is the filter's
// distance to the left neighbour: 1 to 8. Returns false for an unknown filter type.
bool unfilterRow(std::uint8_t filter, std::span<std::uint8_t> row,
                 std::span<const std::uint8_t> previous, unsigned bytesPerPixel);
