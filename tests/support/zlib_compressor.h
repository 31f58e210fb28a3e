// zlib streams made with zlib itself, fed a piece at a time: the image data of every PNG the
// tests, benchmarks and fuzz targets build.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "support/png_chunks.h"

namespace terrain::test_support {

struct DeflateSettings {
  int level = 6;
  int memLevel = 8;  // zlib's default
  int strategy = Z_DEFAULT_STRATEGY;
};

// Hands the compressed stream to `sink` in pieces of exactly `pieceBytes` (the last one shorter),
// so a large image leaves as it is made; the default keeps it whole until `finish`.
class ZlibCompressor {
 public:
  explicit ZlibCompressor(ByteSink sink, const DeflateSettings& settings = {},
                          std::size_t pieceBytes = std::numeric_limits<std::size_t>::max());
  ~ZlibCompressor();
  ZlibCompressor(const ZlibCompressor&) = delete;
  ZlibCompressor& operator=(const ZlibCompressor&) = delete;

  // False once zlib or the sink has failed.
  bool add(std::span<const std::uint8_t> data);
  // Ends the stream and hands on what is left.
  bool finish();

 private:
  bool deflateAll(int flush);

  ByteSink sink_;
  std::size_t pieceBytes_;
  z_stream stream_{};  // not movable: zlib's state points back at it
  std::vector<std::uint8_t> pending_;
  bool ok_ = true;
};

std::vector<std::uint8_t> zlibCompress(std::span<const std::uint8_t> data, int level);

}  // namespace terrain::test_support
