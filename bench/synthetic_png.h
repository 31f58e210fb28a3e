// Map-like PNG images generated in memory, for the benchmarks.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace synthetic {

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline void putChunk(std::vector<std::uint8_t>& out, const char* type,
                     std::span<const std::uint8_t> data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, static_cast<std::uint32_t>(
                 crc32(0L, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt))));
}

inline int paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Byte `i` of `row` under PNG filter `filter` (0-4), with `up` the row above and `bpp` bytes per
// pixel.
inline std::uint8_t filteredByte(std::uint8_t filter, const std::uint8_t* row,
                                 const std::uint8_t* up, std::size_t i, std::size_t bpp) {
  const int a = i >= bpp ? row[i - bpp] : 0;
  const int b = up[i];
  const int c = i >= bpp ? up[i - bpp] : 0;
  const int predicted = filter == 0   ? 0
                        : filter == 1 ? a
                        : filter == 2 ? b
                        : filter == 3 ? (a + b) / 2
                                      : paeth(a, b, c);
  return static_cast<std::uint8_t>(row[i] - predicted);
}

// Filters `row` against `up` with the filter whose output has the smallest sum of absolute values,
// as common encoders do, so all five filters appear in the stream. Appends the filter byte and the
// filtered row to `out`.
inline void filterRow(const std::uint8_t* row, const std::uint8_t* up, std::size_t rowBytes,
                      std::size_t bpp, std::vector<std::uint8_t>& out) {
  std::vector<std::uint8_t> candidate(rowBytes);
  std::vector<std::uint8_t> best(rowBytes);
  long bestCost = -1;
  std::uint8_t bestFilter = 0;
  for (std::uint8_t filter = 0; filter < 5; ++filter) {
    long cost = 0;
    for (std::size_t i = 0; i < rowBytes; ++i) {
      candidate[i] = filteredByte(filter, row, up, i, bpp);
      cost += std::abs(static_cast<std::int8_t>(candidate[i]));
    }
    if (bestCost < 0 || cost < bestCost) {
      bestCost = cost;
      bestFilter = filter;
      best.swap(candidate);
    }
  }
  out.push_back(bestFilter);
  out.insert(out.end(), best.begin(), best.end());
}

// A map-like picture: smooth continents from a few octaves of waves, exact water blue at sea,
// land graded in blue by elevation with a little per-pixel texture.
// `specks`: also sprinkle single-pixel islands at sea and single-pixel lakes on land (about one
// pixel in 4096), so the cleaning passes have thousands of small bodies to remove.
// Rows are made, filtered and compressed one at a time, so only the compressed file is held: the
// largest sizes of the benchmarks need no more than the file itself.
inline std::vector<std::uint8_t> mapPng(std::uint32_t width, std::uint32_t height, bool withAlpha,
                                        bool specks = false) {
  const std::size_t channels = withAlpha ? 4 : 3;
  const std::size_t rowBytes = std::size_t{width} * channels;
  std::vector<std::uint8_t> row(rowBytes), up(rowBytes, 0), filtered;
  filtered.reserve(rowBytes + 1);
  std::vector<std::uint8_t> compressed;
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  z_stream stream{};
  deflateInit(&stream, 6);
  auto feed = [&](int flush) {
    int status = Z_OK;
    do {
      stream.next_out = buffer.data();
      stream.avail_out = static_cast<uInt>(buffer.size());
      status = deflate(&stream, flush);
      compressed.insert(compressed.end(), buffer.data(),
                        buffer.data() + (buffer.size() - stream.avail_out));
    } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  };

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
    filtered.clear();
    filterRow(row.data(), up.data(), rowBytes, channels, filtered);
    stream.next_in = filtered.data();
    stream.avail_in = static_cast<uInt>(filtered.size());
    feed(Z_NO_FLUSH);
    row.swap(up);
  }
  feed(Z_FINISH);
  deflateEnd(&stream);

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, static_cast<std::uint8_t>(withAlpha ? 6 : 2), 0, 0, 0});
  putChunk(png, "IHDR", ihdr);
  // Split the data the way encoders do, so the stream crosses chunk boundaries.
  constexpr std::size_t idatSize = 1 << 16;
  for (std::size_t at = 0; at < compressed.size(); at += idatSize) {
    const std::size_t n = std::min(idatSize, compressed.size() - at);
    putChunk(png, "IDAT", std::span<const std::uint8_t>(compressed.data() + at, n));
  }
  putChunk(png, "IEND", {});
  return png;
}

// Noise pixels with `levels` values per channel: 256 leaves zlib nothing to gain and it stores the
// data; fewer make every byte a Huffman-coded literal with hardly a match, the slowest kind of
// stream to inflate.
inline std::vector<std::uint8_t> noisePng(std::uint32_t width, std::uint32_t height,
                                          unsigned levels) {
  std::vector<std::uint8_t> filtered;
  std::uint32_t state = 99;
  for (std::uint32_t y = 0; y < height; ++y) {
    filtered.push_back(0);
    for (std::uint32_t i = 0; i < width * 4; ++i) {
      state = state * 1664525U + 1013904223U;
      filtered.push_back(static_cast<std::uint8_t>((state >> 16) % levels));
    }
  }
  std::vector<std::uint8_t> compressed(compressBound(static_cast<uLong>(filtered.size())));
  uLongf size = static_cast<uLongf>(compressed.size());
  compress2(compressed.data(), &size, filtered.data(), static_cast<uLong>(filtered.size()), 1);
  compressed.resize(size);
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  putChunk(png, "IHDR", ihdr);
  for (std::size_t at = 0; at < compressed.size(); at += 1 << 16) {
    const std::size_t n = std::min<std::size_t>(1 << 16, compressed.size() - at);
    putChunk(png, "IDAT", std::span(compressed.data() + at, n));
  }
  putChunk(png, "IEND", {});
  return png;
}

}  // namespace synthetic
