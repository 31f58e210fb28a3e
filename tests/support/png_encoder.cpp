/*
 * Turns rows of raw samples into a PNG stream. Each row is filtered against the one before and fed
 * to the compressor, whose output leaves as IDAT chunks through the same sink that took the
 * signature and header. One success flag runs through all of it: after a failure nothing more is
 * compressed or written, so a caller may ignore the row results and look only at finish.
 */
#include "support/png_encoder.h"

#include <algorithm>

#include "core/invariant.h"

namespace terrain::test_support {

namespace {

// The distance from a byte to the one on its left that the filters predict from.
std::size_t bytesPerPixel(const PngFormat& format) {
  const unsigned samples = format.colourType == 2   ? 3
                           : format.colourType == 4 ? 2
                           : format.colourType == 6 ? 4
                                                    : 1;
  // 16-bit RGB gives 3 * 16 / 8 = 6; 1-bit grey gives 1 / 8 = 0, raised to 1 because packed
  // samples are filtered against the whole byte before.
  return std::max<std::size_t>(1, samples * format.bitDepth / 8);
}

}  // namespace

std::vector<std::uint8_t> ihdrData(const PngFormat& format) {
  std::vector<std::uint8_t> data;
  for (const std::uint32_t size : {format.width, format.height}) {
    const auto bytes = bigEndian32(size);
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  // The two zeros are the compression and filter methods, the only values PNG defines.
  data.insert(data.end(), {format.bitDepth, format.colourType, 0, 0, format.interlace});
  return data;
}

// The compressor's callback holds `this` and writes through sink_, so the encoder must stay at one
// address, and sink_ is declared first to be ready before the members that use it.
PngEncoder::PngEncoder(const PngFormat& format, const PngEncoding& encoding, ByteSink sink)
    : sink_(std::move(sink)),
      bytesPerPixel_(bytesPerPixel(format)),
      compressor_(
          [this](std::span<const std::uint8_t> piece) { return writeChunk(sink_, "IDAT", piece); },
          encoding.deflate, encoding.idatBytes),
      ok_(sink_(pngSignature) && writeChunk(sink_, "IHDR", ihdrData(format))) {}

bool PngEncoder::addRow(std::span<const std::uint8_t> row, RowFilter filter) {
  previous_.resize(row.size());  // zeros above the first row
  filtered_.clear();
  appendFilteredRow(filter, row, previous_, bytesPerPixel_, filtered_);
  ok_ = ok_ && compressor_.add(filtered_);
  // Kept unfiltered, and only after filtering: predictions are made from the raw bytes of the row
  // above.
  std::copy(row.begin(), row.end(), previous_.begin());
  return ok_;
}

bool PngEncoder::finish() {
  // The compressor's last bytes must be out before IEND closes the file.
  ok_ = ok_ && compressor_.finish() && writeChunk(sink_, "IEND", {});
  return ok_;
}

std::vector<std::uint8_t> encodePng(std::uint32_t width, std::uint32_t height,
                                    std::uint8_t bitDepth, std::uint8_t colourType,
                                    std::span<const std::uint8_t> rows) {
  std::vector<std::uint8_t> png;
  PngEncoder encoder({width, height, bitDepth, colourType}, {}, appendTo(png));
  // The row length comes from the data, not from `width`; bytes left over by the division are not
  // encoded.
  const std::size_t rowBytes = height == 0 ? 0 : rows.size() / height;
  for (std::uint32_t y = 0; y < height; ++y) encoder.addRow(rows.subspan(y * rowBytes, rowBytes));
  requireInvariant(encoder.finish(), "zlib compresses into memory");
  return png;
}

std::vector<std::uint8_t> encodeRgbaPng(std::uint32_t width, std::uint32_t height,
                                        std::span<const std::uint8_t> rgba) {
  return encodePng(width, height, 8, 6, rgba);
}

std::vector<std::uint8_t> withDeclaredSize(std::vector<std::uint8_t> png, std::uint32_t width,
                                           std::uint32_t height) {
  const auto chunks = chunksOf(png);
  requireInvariant(!chunks.empty() && chunks[0].type == "IHDR" && chunks[0].data.size() >= 8,
                   "the file starts with a header");
  // Skips the chunk's length and type; width fills the first four data bytes and height the next
  // four.
  const std::size_t at = chunks[0].offset + 8;
  for (const auto& [offset, value] : {std::pair{at, width}, std::pair{at + 4, height}}) {
    const auto bytes = bigEndian32(value);
    std::copy(bytes.begin(), bytes.end(), png.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  return withRepairedChecksums(std::move(png));
}

}  // namespace terrain::test_support
