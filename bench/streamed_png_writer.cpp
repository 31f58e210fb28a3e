#include "streamed_png_writer.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "support/png_encoder.h"

namespace large_map {

namespace {

using namespace terrain::test_support;

// Mostly Up, which suits smooth terrain; every 61st row one of the other four, so the decoder
// meets them all.
RowFilter filterOf(std::uint32_t y) {
  if (y == 0) return RowFilter::sub;
  if (y % 61 != 0) return RowFilter::up;
  static constexpr RowFilter others[] = {RowFilter::none, RowFilter::sub, RowFilter::average,
                                         RowFilter::paeth};
  return others[(y / 61) % 4];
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
  const auto write = [&file](std::span<const std::uint8_t> bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  };
  // The fastest level with run-length matching only: the filtered rows are mostly runs of zeros.
  // The stream leaves in IDAT chunks of 1 MiB as it fills.
  PngEncoder encoder(
      {width, height, 8, 6},
      {.deflate = {.level = 1, .memLevel = 9, .strategy = Z_RLE}, .idatBytes = 1 << 20}, write);
  std::vector<std::uint8_t> current(std::size_t{width} * 4);
  bool written = true;
  for (std::uint32_t y = 0; y < height && written; ++y) {
    row(y, current);
    written = encoder.addRow(current, filterOf(y));
  }
  const bool ok = encoder.finish();
  const long size = std::ftell(file.get());
  if (!ok || std::fflush(file.get()) != 0 || size < 0) {
    std::fprintf(stderr, "write %s: %s\n", path.c_str(), std::strerror(errno));
    return 0;
  }
  return static_cast<std::uint64_t>(size);
}

}  // namespace large_map
