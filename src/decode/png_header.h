// The PNG image header (IHDR), checked once, and the per-pixel facts that follow from it. Every
// other part of the decoder takes its sizes from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/error.h"
#include "decode/adam7.h"

namespace terrain {

// An IHDR as readPngHeader accepted it; the ranges are checked in png_header.cpp.
struct PngHeader {
  std::uint32_t width = 0;      // 1 .. 2^31-1
  std::uint32_t height = 0;     // 1 .. 2^31-1
  std::uint8_t bitDepth = 0;    // 1, 2, 4, 8 or 16, as the colour type allows
  std::uint8_t colourType = 0;  // a detail::PngColourType
  bool interlaced = false;      // Adam7
};

// Signature and IHDR only, so a caller can refuse an image by its size before any pixel work.
expected<PngHeader, Error> readPngHeader(std::span<const std::uint8_t> png);

namespace detail {

enum PngColourType : std::uint8_t {
  pngGrey = 0,
  pngTruecolour = 2,
  pngIndexed = 3,
  pngGreyAlpha = 4,
  pngTruecolourAlpha = 6,
};

// The same as readPngHeader, leaving `offset` just past IHDR for the chunk walk to go on from.
expected<PngHeader, Error> readPngHeader(std::span<const std::uint8_t> png, std::size_t& offset);

// The facts below hold for a checked header only.

// 1 for grey and indexed, 2 for grey+alpha, 3 for truecolour, 4 for truecolour+alpha.
constexpr unsigned samplesPerPixel(std::uint8_t colourType) {
  switch (colourType) {
    case pngTruecolour:
      return 3;
    case pngGreyAlpha:
      return 2;
    case pngTruecolourAlpha:
      return 4;
    default:
      return 1;
  }
}

// 1 to 64.
constexpr unsigned bitsPerPixel(const PngHeader& header) {
  return samplesPerPixel(header.colourType) * header.bitDepth;
}

// 1 to 8: whole bytes of a pixel, 1 for pixels narrower than a byte. The filters predict each
// byte from the byte this far to its left.
constexpr unsigned bytesPerPixel(const PngHeader& header) {
  return (bitsPerPixel(header) + 7) / 8;
}

// Bytes of a packed row of `width` pixels (an image row or an interlace pass's), without the
// filter byte in front of it.
constexpr std::uint64_t rowBytes(const PngHeader& header, std::uint32_t width) {
  return (std::uint64_t{width} * bitsPerPixel(header) + 7) / 8;
}

// A run of scanlines of one width: the whole image, or one interlace pass.
struct ScanlineRun {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The pixels of the image that one interlace pass takes; none wide or high for an empty pass.
constexpr ScanlineRun adam7PassRun(const PngHeader& header, const Adam7Pass& pass) {
  return {adam7Extent(header.width, pass.xStart, pass.xStep),
          adam7Extent(header.height, pass.yStart, pass.yStep)};
}

// The runs whose filtered rows follow one another in the image data, in that order: the image
// itself, or those of its seven interlace passes that have pixels (an empty pass has no rows,
// not even filter bytes).
struct ScanlineRuns {
  std::array<ScanlineRun, adam7Passes.size()> runs{};
  std::size_t count = 0;
  constexpr const ScanlineRun* begin() const { return runs.data(); }
  constexpr const ScanlineRun* end() const { return runs.data() + count; }
};

constexpr ScanlineRuns scanlineRuns(const PngHeader& header) {
  ScanlineRuns result;
  if (!header.interlaced) {
    result.runs[result.count++] = {header.width, header.height};
    return result;
  }
  for (const Adam7Pass& pass : adam7Passes) {
    const ScanlineRun run = adam7PassRun(header, pass);
    if (run.width != 0 && run.height != 0) result.runs[result.count++] = run;
  }
  return result;
}

// Bytes of the whole filtered image data, filter bytes included; false when that overflows 64
// bits (a header can declare up to 2^31 - 1 rows of up to 2^31 - 1 pixels of 64 bits).
constexpr bool filteredImageBytes(const PngHeader& header, std::uint64_t& total) {
  total = 0;
  for (const ScanlineRun& run : scanlineRuns(header)) {
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(rowBytes(header, run.width) + 1, std::uint64_t{run.height},
                               &bytes) ||
        __builtin_add_overflow(total, bytes, &total)) {
      return false;
    }
  }
  return true;
}

}  // namespace detail

}  // namespace terrain
