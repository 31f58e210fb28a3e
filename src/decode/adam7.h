// Geometry of the seven Adam7 interlace passes.
#pragma once

#include <array>
#include <cstdint>

namespace terrain::detail {

struct Adam7Pass {
  std::uint32_t xStart;
  std::uint32_t yStart;
  std::uint32_t xStep;
  std::uint32_t yStep;
};

inline constexpr std::array<Adam7Pass, 7> adam7Passes = {{
    {0, 0, 8, 8},
    {4, 0, 8, 8},
    {0, 4, 4, 8},
    {2, 0, 4, 4},
    {0, 2, 2, 4},
    {1, 0, 2, 2},
    {0, 1, 1, 2},
}};

// How many of `size` pixel positions a pass takes along one axis; 0 makes the pass empty.
constexpr std::uint32_t adam7Extent(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
  return size > start ? (size - start + step - 1) / step : 0;
}

}  // namespace terrain::detail
