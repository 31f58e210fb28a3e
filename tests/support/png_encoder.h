// The one PNG builder of the tests, the benchmarks and the fuzz targets: any header, rows filtered
// as asked and compressed by zlib. Rows go in one at a time and the file leaves through a sink as
// it is made, so an image of any size needs a few rows of memory; `encodePng` builds a small one
// in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "support/png_chunks.h"
#include "support/png_filter.h"
#include "support/zlib_compressor.h"

namespace terrain::test_support {

// The header's fields, written as given: nothing is checked, so a test can build a file the
// decoder must refuse.
struct PngFormat {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bitDepth = 8;
  std::uint8_t colourType = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
  std::uint8_t interlace = 0;
};

// The 13 bytes of an IHDR chunk.
std::vector<std::uint8_t> ihdrData(const PngFormat& format);

struct PngEncoding {
  DeflateSettings deflate{};
  // The image data is split into IDAT chunks of this many bytes (the last one shorter).
  std::size_t idatBytes = std::numeric_limits<std::size_t>::max();
};

class PngEncoder {
 public:
  // Writes the signature and the header.
  PngEncoder(const PngFormat& format, const PngEncoding& encoding, ByteSink sink);
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  // Each returns false once anything could not be written.
  // One row of packed samples, without its filter byte, filtered against the row added before.
  bool addRow(std::span<const std::uint8_t> row, RowFilter filter = RowFilter::none);
  // The rest of the image data, and IEND.
  bool finish();

 private:
  ByteSink sink_;
  std::size_t bytesPerPixel_;
  ZlibCompressor compressor_;
  std::vector<std::uint8_t> previous_;
  std::vector<std::uint8_t> filtered_;
  bool ok_;
};

// `rows` holds `height` rows of packed samples without filter bytes; filter 0 on each, one IDAT.
std::vector<std::uint8_t> encodePng(std::uint32_t width, std::uint32_t height,
                                    std::uint8_t bitDepth, std::uint8_t colourType,
                                    std::span<const std::uint8_t> rows);

// 8-bit RGBA image from pixels listed row by row as {R, G, B, A}.
std::vector<std::uint8_t> encodeRgbaPng(std::uint32_t width, std::uint32_t height,
                                        std::span<const std::uint8_t> rgba);

// `png` with the size its IHDR declares replaced (and the CRCs recomputed), its data unchanged:
// a header that lies about the image behind it.
std::vector<std::uint8_t> withDeclaredSize(std::vector<std::uint8_t> png, std::uint32_t width,
                                           std::uint32_t height);

}  // namespace terrain::test_support
