#include "decode/png_decoder.h"

#include <algorithm>
#include <vector>

#include "decode/adam7.h"
#include "decode/png_row_convert.h"
#include "decode/png_structure.h"
#include "decode/png_unfilter.h"
#include "decode/zlib_stream.h"

namespace {

// DEFLATE expands at most about 1032:1 (a 258-byte match in as little as two bits), so image
// data that would inflate to more than this cannot be complete. Checked before any buffer is
// sized by the header, so a forged size with little data fails without allocating.
constexpr std::uint64_t maxInflateRatio = 1032;
constexpr std::uint64_t inflateSlack = 1024;

unsigned samplesPerPixel(std::uint8_t colorType) {
  switch (colorType) {
    case pngTruecolour: return 3;
    case pngGreyAlpha: return 2;
    case pngTruecolourAlpha: return 4;
    default: return 1;
  }
}

// Bytes of a packed row of `width` pixels.
std::uint64_t rowBytes(unsigned bitsPerPixel, std::uint32_t width) {
  return (std::uint64_t{width} * bitsPerPixel + 7) / 8;
}

// Filtered bytes of the whole image, filter bytes included; false when it overflows.
bool filteredSize(const PngHeader& header, unsigned bitsPerPixel, std::uint64_t& total) {
  total = 0;
  const auto addPass = [&](std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return true;
    std::uint64_t bytes = 0;
    return !__builtin_mul_overflow(rowBytes(bitsPerPixel, width) + 1, std::uint64_t{height}, &bytes) &&
           !__builtin_add_overflow(total, bytes, &total);
  };
  if (!header.interlaced) return addPass(header.width, header.height);
  return std::all_of(adam7Passes.begin(), adam7Passes.end(), [&](const Adam7Pass& pass) {
    return addPass(adam7Extent(header.width, pass.xStart, pass.xStep),
                   adam7Extent(header.height, pass.yStart, pass.yStep));
  });
}

// Decodes the scanlines of one image or interlace pass, handing each row's pairs to `emit`.
struct ScanlineDecoder {
  ZlibStream& stream;
  const RowConverter& converter;
  unsigned bitsPerPixel = 0;
  // Two rows of filter byte + row bytes, swapped after each row: the current and the one above.
  std::vector<std::uint8_t> current;
  std::vector<std::uint8_t> previous;
};

template <typename Emit>
std::expected<void, Error> decodeScanlines(ScanlineDecoder& decoder, std::uint32_t width,
                                           std::uint32_t height, std::uint8_t* pairs, Emit&& emit) {
  const auto bytes = static_cast<std::size_t>(rowBytes(decoder.bitsPerPixel, width));
  std::fill_n(decoder.previous.begin(), bytes + 1, std::uint8_t{0});
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::span<std::uint8_t> filtered(decoder.current.data(), bytes + 1);
    if (auto read = readZlibStream(decoder.stream, filtered); !read) return read;
    const std::uint8_t filter = filtered[0];
    const std::span<std::uint8_t> row = filtered.subspan(1);
    if (!unfilterRow(filter, row, std::span<const std::uint8_t>(decoder.previous.data() + 1, bytes),
                     decoder.converter.lanes)) {
      return std::unexpected(makeError("bad filter type {}", filter));
    }
    convertRow(decoder.converter, row.data(), width, pairs);
    emit(y);
    decoder.current.swap(decoder.previous);
  }
  return {};
}

std::expected<void, Error> decodeProgressive(ScanlineDecoder& decoder, const PngHeader& header,
                                             const PngRowSink& onRow) {
  std::vector<std::uint8_t> pairs(2 * std::size_t{header.width});
  const std::span<const std::uint8_t> rowPairs(pairs);
  return decodeScanlines(decoder, header.width, header.height, pairs.data(),
                         [&](std::uint32_t y) { onRow(y, rowPairs); });
}

// Passes 1 to 6 only touch even rows and pass 7 fills whole odd rows, so only the even rows are
// buffered; each is emitted just before the pass-7 row below it, keeping rows top to bottom.
std::expected<void, Error> decodeInterlaced(ScanlineDecoder& decoder, const PngHeader& header,
                                            const PngRowSink& onRow) {
  const std::size_t rowPairBytes = 2 * std::size_t{header.width};
  const std::uint32_t evenRows = (header.height + 1) / 2;
  std::vector<std::uint8_t> even(rowPairBytes * evenRows);
  std::vector<std::uint8_t> pairs(rowPairBytes);
  const auto evenRow = [&](std::uint32_t y) {
    return std::span<const std::uint8_t>(even.data() + rowPairBytes * (y / 2), rowPairBytes);
  };
  for (std::size_t p = 0; p + 1 < adam7Passes.size(); ++p) {
    const Adam7Pass& pass = adam7Passes[p];
    const std::uint32_t width = adam7Extent(header.width, pass.xStart, pass.xStep);
    const std::uint32_t height = adam7Extent(header.height, pass.yStart, pass.yStep);
    if (width == 0 || height == 0) continue;
    auto done = decodeScanlines(decoder, width, height, pairs.data(), [&](std::uint32_t r) {
      std::uint8_t* target = even.data() + rowPairBytes * ((pass.yStart + r * pass.yStep) / 2);
      for (std::uint32_t i = 0; i < width; ++i) {
        const std::size_t x = pass.xStart + std::size_t{i} * pass.xStep;
        target[2 * x] = pairs[2 * i];
        target[2 * x + 1] = pairs[2 * i + 1];
      }
    });
    if (!done) return done;
  }
  const std::uint32_t oddRows = header.height / 2;
  const std::span<const std::uint8_t> rowPairs(pairs);
  auto done = decodeScanlines(decoder, header.width, oddRows, pairs.data(), [&](std::uint32_t r) {
    onRow(2 * r, evenRow(2 * r));
    onRow(2 * r + 1, rowPairs);
  });
  if (!done) return done;
  if (header.height % 2 == 1) onRow(header.height - 1, evenRow(header.height - 1));
  return {};
}

}  // namespace

std::expected<PngHeader, Error> decodePng(std::span<const std::uint8_t> png,
                                          const PngRowSink& onRow) {
  auto structure = readPngStructure(png);
  if (!structure) return std::unexpected(structure.error());
  const PngHeader& header = structure->header;

  const unsigned bitsPerPixel = samplesPerPixel(header.colorType) * header.bitDepth;
  std::uint64_t filtered = 0;
  if (!filteredSize(header, bitsPerPixel, filtered) ||
      filtered > structure->imageDataBytes * maxInflateRatio + inflateSlack) {
    return std::unexpected(makeError("IDAT data too short for a {}x{} image", header.width, header.height));
  }

  ZlibStream stream;
  if (auto opened = openZlibStream(stream, structure->imageData); !opened) {
    return std::unexpected(opened.error());
  }
  const RowConverter converter = makeRowConverter(*structure);
  const auto maxRowBytes = static_cast<std::size_t>(rowBytes(bitsPerPixel, header.width));
  ScanlineDecoder decoder{stream, converter, bitsPerPixel,
                          std::vector<std::uint8_t>(maxRowBytes + 1),
                          std::vector<std::uint8_t>(maxRowBytes + 1)};
  auto decoded = header.interlaced ? decodeInterlaced(decoder, header, onRow)
                                   : decodeProgressive(decoder, header, onRow);
  if (!decoded) return std::unexpected(decoded.error());
  if (auto closed = closeZlibStream(stream); !closed) return std::unexpected(closed.error());
  return header;
}
