// Map-like PNG images generated in memory, for the benchmarks; built with the tests' PNG encoder.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/png_encoder.h"

namespace synthetic {

// A map-like picture: smooth continents from a few octaves of waves, exact water blue at sea,
// land graded in blue by elevation with a little per-pixel texture.
// `specks`: also sprinkle single-pixel islands at sea and single-pixel lakes on land (about one
// pixel in 4096), so the cleaning passes have thousands of small bodies to remove.
// Rows are made, filtered and compressed one at a time, so only the compressed file is held: the
// largest sizes of the benchmarks need no more than the file itself.
inline std::vector<std::uint8_t> mapPng(std::uint32_t width, std::uint32_t height, bool withAlpha,
                                        bool specks = false) {
  using namespace terrain::test_support;
  const std::size_t channels = withAlpha ? 4 : 3;
  std::vector<std::uint8_t> row(std::size_t{width} * channels);
  std::vector<std::uint8_t> png;
  // The data split the way encoders do, so the stream crosses chunk boundaries.
  PngEncoder encoder({width, height, 8, static_cast<std::uint8_t>(withAlpha ? 6 : 2)},
                     {.idatBytes = 1 << 16}, appendTo(png));
  std::uint32_t noise = 12345;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const double fx = x * 6.0 / width;
      const double fy = y * 3.0 / height;
      const double h = std::sin(fx * 1.3 + 0.5) * std::cos(fy * 1.7) +
                       0.5 * std::sin(fx * 3.1 + fy * 2.3) + 0.25 * std::sin(fx * 7.7 - fy * 5.9) +
                       0.12 * std::cos(fx * 17.0 + fy * 13.0);
      std::uint8_t* p = row.data() + std::size_t{x} * channels;
      noise = noise * 1664525U + 1013904223U;
      const bool speck = specks && (noise >> 20) % 4096 == 0;
      if ((h < 0.1) != speck) {
        p[0] = 70, p[1] = 130, p[2] = 106;
        if (withAlpha) p[3] = h < -0.6 ? 0 : 255;
      } else {
        const int elevation =
            static_cast<int>(std::min(60.0, h * 45.0)) + static_cast<int>(noise >> 30);
        p[0] = static_cast<std::uint8_t>(90 + elevation);
        p[1] = static_cast<std::uint8_t>(150 - elevation);
        p[2] = static_cast<std::uint8_t>(140 + elevation);
        if (withAlpha) p[3] = 255;
      }
    }
    // All five filters appear in the stream.
    encoder.addRow(row, RowFilter::smallestSum);
  }
  encoder.finish();
  return png;
}

// Noise pixels with `levels` values per channel: 256 leaves zlib nothing to gain and it stores the
// data; fewer make every byte a Huffman-coded literal with hardly a match, the slowest kind of
// stream to inflate.
inline std::vector<std::uint8_t> noisePng(std::uint32_t width, std::uint32_t height,
                                          unsigned levels) {
  using namespace terrain::test_support;
  std::vector<std::uint8_t> png;
  PngEncoder encoder({width, height, 8, 6}, {.deflate = {.level = 1}, .idatBytes = 1 << 16},
                     appendTo(png));
  std::vector<std::uint8_t> row(std::size_t{width} * 4);
  std::uint32_t state = 99;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint8_t& byte : row) {
      state = state * 1664525U + 1013904223U;
      byte = static_cast<std::uint8_t>((state >> 16) % levels);
    }
    encoder.addRow(row);
  }
  encoder.finish();
  return png;
}

}  // namespace synthetic
