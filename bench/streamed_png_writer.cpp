#include "streamed_png_writer.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "synthetic_png.h"

namespace large_map {

namespace {

constexpr std::size_t bytesPerPixel = 4;
constexpr std::size_t chunkBytes = std::size_t{1} << 20;

void put32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

bool writeChunk(std::FILE* file, const char* type, const std::uint8_t* data, std::size_t size) {
  std::uint8_t head[8];
  put32(head, static_cast<std::uint32_t>(size));
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0L, head + 4, 4);
  if (size != 0) crc = crc32(crc, data, static_cast<uInt>(size));
  std::uint8_t tail[4];
  put32(tail, static_cast<std::uint32_t>(crc));
  return std::fwrite(head, 1, 8, file) == 8 &&
         (size == 0 || std::fwrite(data, 1, size, file) == size) &&
         std::fwrite(tail, 1, 4, file) == 4;
}

// Mostly Up, which suits smooth terrain; every 61st row one of the other four, so the decoder
// meets them all.
std::uint8_t filterOf(std::uint32_t y) {
  if (y == 0) return 1;
  if (y % 61 != 0) return 2;
  static constexpr std::uint8_t others[] = {0, 1, 3, 4};
  return others[(y / 61) % 4];
}

void filterRow(std::uint8_t filter, const std::uint8_t* row, const std::uint8_t* up,
               std::uint8_t* out, std::size_t size) {
  out[0] = filter;
  for (std::size_t i = 0; i < size; ++i) {
    out[i + 1] = synthetic::filteredByte(filter, row, up, i, bytesPerPixel);
  }
}

}  // namespace

std::uint64_t writeStreamedPng(
    const std::string& path, std::uint32_t width, std::uint32_t height,
    const std::function<void(std::uint32_t, std::span<std::uint8_t>)>& row) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) {
    std::fprintf(stderr, "open %s: %s\n", path.c_str(), std::strerror(errno));
    return 0;
  }
  static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::uint8_t ihdr[13] = {};
  put32(ihdr, width);
  put32(ihdr + 4, height);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 6;  // truecolour with alpha
  bool ok =
      std::fwrite(signature, 1, 8, file.get()) == 8 && writeChunk(file.get(), "IHDR", ihdr, 13);

  // The fastest level with run-length matching only: the filtered rows are mostly runs of zeros.
  z_stream stream{};
  if (deflateInit2(&stream, 1, Z_DEFLATED, 15, 9, Z_RLE) != Z_OK) return 0;
  const std::size_t rowBytes = std::size_t{width} * bytesPerPixel;
  std::vector<std::uint8_t> current(rowBytes), previous(rowBytes, 0), filtered(rowBytes + 1);
  std::vector<std::uint8_t> compressed(chunkBytes);
  stream.next_out = compressed.data();
  stream.avail_out = static_cast<uInt>(compressed.size());

  auto drain = [&](int flush) {
    do {
      if (stream.avail_out == 0) {
        ok = ok && writeChunk(file.get(), "IDAT", compressed.data(), compressed.size());
        stream.next_out = compressed.data();
        stream.avail_out = static_cast<uInt>(compressed.size());
      }
      const int status = deflate(&stream, flush);
      if (status == Z_STREAM_END) break;
      if (status != Z_OK && status != Z_BUF_ERROR) ok = false;
    } while (ok && (stream.avail_in != 0 || stream.avail_out == 0 || flush == Z_FINISH));
  };

  for (std::uint32_t y = 0; y < height && ok; ++y) {
    row(y, current);
    filterRow(filterOf(y), current.data(), previous.data(), filtered.data(), rowBytes);
    stream.next_in = filtered.data();
    stream.avail_in = static_cast<uInt>(filtered.size());
    drain(Z_NO_FLUSH);
    current.swap(previous);
  }
  drain(Z_FINISH);
  const std::size_t tail = compressed.size() - stream.avail_out;
  ok = ok && writeChunk(file.get(), "IDAT", compressed.data(), tail);
  deflateEnd(&stream);
  ok = ok && writeChunk(file.get(), "IEND", nullptr, 0);
  const long size = std::ftell(file.get());
  if (!ok || std::fflush(file.get()) != 0 || size < 0) {
    std::fprintf(stderr, "write %s: %s\n", path.c_str(), std::strerror(errno));
    return 0;
  }
  return static_cast<std::uint64_t>(size);
}

}  // namespace large_map
