// Minimal PNG writer for test fixtures (own namespace: the decoder has records of the same names):
// filter type 0 on every row, one IDAT, zlib compress2.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pngfixture {

using namespace terrain;

struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

inline void appendBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline void appendChunk(std::vector<std::uint8_t>& out, const Chunk& chunk) {
  appendBigEndian32(out, static_cast<std::uint32_t>(chunk.data.size()));
  const std::size_t typeStart = out.size();
  out.insert(out.end(), chunk.type.begin(), chunk.type.end());
  out.insert(out.end(), chunk.data.begin(), chunk.data.end());
  const auto crc = crc32(0L, out.data() + typeStart, static_cast<uInt>(out.size() - typeStart));
  appendBigEndian32(out, static_cast<std::uint32_t>(crc));
}

// `rows` holds `height` rows of packed samples without filter bytes; `extra` chunks (PLTE, tRNS,
// anything) go between IHDR and IDAT.
inline std::vector<std::uint8_t> encodePng(std::uint32_t width, std::uint32_t height,
                                           std::uint8_t bitDepth, std::uint8_t colorType,
                                           std::span<const std::uint8_t> rows,
                                           const std::vector<Chunk>& extra = {}) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Chunk ihdr{"IHDR", {}};
  appendBigEndian32(ihdr.data, width);
  appendBigEndian32(ihdr.data, height);
  ihdr.data.insert(ihdr.data.end(), {bitDepth, colorType, 0, 0, 0});
  appendChunk(out, ihdr);
  for (const Chunk& chunk : extra) appendChunk(out, chunk);

  const std::size_t rowBytes = height == 0 ? 0 : rows.size() / height;
  std::vector<std::uint8_t> filtered;
  for (std::uint32_t y = 0; y < height; ++y) {
    filtered.push_back(0);
    auto row = rows.subspan(y * rowBytes, rowBytes);
    filtered.insert(filtered.end(), row.begin(), row.end());
  }
  uLongf size = compressBound(static_cast<uLong>(filtered.size()));
  Chunk idat{"IDAT", std::vector<std::uint8_t>(size)};
  compress2(idat.data.data(), &size, filtered.data(), static_cast<uLong>(filtered.size()), 6);
  idat.data.resize(size);
  appendChunk(out, idat);
  appendChunk(out, Chunk{"IEND", {}});
  return out;
}

// `png` with the size its IHDR declares replaced (and the chunk's CRC fixed), its data unchanged:
// a header that lies about the image behind it.
inline std::vector<std::uint8_t> withDeclaredSize(std::vector<std::uint8_t> png,
                                                  std::uint32_t width, std::uint32_t height) {
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  const auto crc = crc32(0L, png.data() + 12, 17);
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return png;
}

// 8-bit RGBA image from pixels listed row by row as {R, G, B, A}.
inline std::vector<std::uint8_t> encodeRgbaPng(std::uint32_t width, std::uint32_t height,
                                               const std::vector<std::uint8_t>& rgba) {
  return encodePng(width, height, 8, 6, rgba);
}

}  // namespace pngfixture
