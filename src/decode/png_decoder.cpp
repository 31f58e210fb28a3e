#include "decode/png_decoder.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/row_pipeline.h"
#include "decode/adam7.h"
#include "decode/adler32.h"
#include "decode/png_row_convert.h"
#include "decode/png_structure.h"
#include "decode/png_unfilter.h"
#include "decode/zlib_stream.h"

namespace terrain {

using namespace detail;

namespace {

// Row buffers start at this size and double as a row's bytes arrive, so memory follows the data
// actually inflated rather than the width the header claims.
constexpr std::size_t firstRowPiece = std::size_t{1} << 16;

// Decodes the scanlines of one image or interlace pass, handing each converted row to `emit`, in
// two steps a row: inflating it, and unfiltering, converting and emitting it.
struct ScanlineDecoder {
  ZlibStream& stream;
  const RowConverter& converter;
  const PngHeader& header;
  Split split;
  std::vector<std::uint8_t> convertedRow;  // (alpha, blue) pairs
  // Adler-32 of every row inflated so far, filter bytes included, in stream order: summed just
  // before a row is unfiltered in place.
  std::uint32_t adler = 1;
};

// Inflates `size` bytes into `buffer`, growing it only as fast as the bytes come.
expected<void, Error> inflateRow(ZlibStream& stream, std::vector<std::uint8_t>& buffer,
                                 std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const std::size_t target = std::min(size, std::max({buffer.size(), firstRowPiece, 2 * filled}));
    if (buffer.size() < target) buffer.resize(target);
    if (auto read = readZlibStream(stream, std::span(buffer.data() + filled, target - filled));
        !read) {
      return read;
    }
    filled = target;
  }
  return {};
}

// Unfilters row y (filter byte + `bytes` bytes in `current`) in place against the row above,
// then converts and emits it.
template <typename Emit>
expected<void, Error> unfilterAndEmit(ScanlineDecoder& decoder, std::uint32_t y,
                                      std::uint32_t width, std::span<std::uint8_t> current,
                                      std::span<const std::uint8_t> above, Emit& emit) {
  decoder.adler = updateAdler32(decoder.adler, current);
  const std::uint8_t filter = current[0];
  const std::span<std::uint8_t> row = current.subspan(1);
  if (!unfilterRow(filter, row, above, decoder.converter.lanes)) {
    return unexpected(makeError("bad filter type {}", filter));
  }
  const std::size_t converted = 2 * std::size_t{width};
  if (decoder.convertedRow.size() < converted) decoder.convertedRow.resize(converted);
  convertRow(decoder.converter, row.data(), width, decoder.convertedRow.data());
  emit(y, std::span<const std::uint8_t>(decoder.convertedRow.data(), converted));
  return {};
}

// The two steps as a row pipeline, at once on a large pass (docs/decoding.md).
template <typename Emit>
expected<void, Error> decodeScanlines(ScanlineDecoder& decoder, std::uint32_t width,
                                      std::uint32_t height, Emit&& emit) {
  const auto bytes = static_cast<std::size_t>(rowBytes(decoder.header, width));
  const RowPipelinePlan plan = planRowPipeline(decoder.split, height, bytes + 1);
  std::vector<std::vector<std::uint8_t>> rows(plan.slots);
  return runRowPipeline(
      plan, height,
      [&](std::uint32_t, std::uint32_t slot) {
        return inflateRow(decoder.stream, rows[slot], bytes + 1);
      },
      [&](std::uint32_t y, std::uint32_t slot) {
        // The first row of an image or pass has nothing above it (zeros, to the filters).
        const auto above =
            y == 0 ? std::span<const std::uint8_t>()
                   : std::span<const std::uint8_t>(
                         rows[(slot + plan.slots - 1) % plan.slots].data() + 1, bytes);
        return unfilterAndEmit(decoder, y, width, std::span(rows[slot].data(), bytes + 1), above,
                               emit);
      });
}

expected<void, Error> decodeNonInterlaced(ScanlineDecoder& decoder, const PngHeader& header,
                                          const PngRowSink& onRow) {
  return decodeScanlines(decoder, header.width, header.height, onRow);
}

// Passes 1 to 6 only touch even rows and pass 7 fills whole odd rows. The converted rows of passes
// 1 to 6 are kept as they come, pass by pass, and each even row is assembled from them just before
// the pass-7 row below it is emitted, keeping rows top to bottom.
expected<void, Error> decodeInterlaced(ScanlineDecoder& decoder, const PngHeader& header,
                                       const PngRowSink& onRow) {
  constexpr std::size_t lastPass = adam7Passes.size() - 1;
  std::array<std::vector<std::uint8_t>, lastPass> passRows;
  std::array<std::uint32_t, lastPass> passWidth{};
  for (std::size_t p = 0; p < lastPass; ++p) {
    const ScanlineRun run = adam7PassRun(header, adam7Passes[p]);
    passWidth[p] = run.width;
    if (run.width == 0 || run.height == 0) continue;
    auto done =
        decodeScanlines(decoder, run.width, run.height,
                        [&](std::uint32_t, std::span<const std::uint8_t> alphaBlue) {
                          passRows[p].insert(passRows[p].end(), alphaBlue.begin(), alphaBlue.end());
                        });
    if (!done) return done;
  }

  std::vector<std::uint8_t> evenRow;
  const auto emitEvenRow = [&](std::uint32_t y) {
    evenRow.resize(2 * std::size_t{header.width});
    for (std::size_t p = 0; p < lastPass; ++p) {
      const Adam7Pass& pass = adam7Passes[p];
      if (passWidth[p] == 0 || y < pass.yStart || (y - pass.yStart) % pass.yStep != 0) continue;
      const std::size_t r = (y - pass.yStart) / pass.yStep;
      const std::uint8_t* source = passRows[p].data() + 2 * std::size_t{passWidth[p]} * r;
      for (std::size_t i = 0; i < passWidth[p]; ++i) {
        const std::size_t x = pass.xStart + i * pass.xStep;
        evenRow[2 * x] = source[2 * i];
        evenRow[2 * x + 1] = source[2 * i + 1];
      }
    }
    onRow(y, evenRow);
  };
  const ScanlineRun oddRows = adam7PassRun(header, adam7Passes[lastPass]);
  auto done = decodeScanlines(decoder, oddRows.width, oddRows.height,
                              [&](std::uint32_t r, std::span<const std::uint8_t> alphaBlue) {
                                emitEvenRow(2 * r);
                                onRow(2 * r + 1, alphaBlue);
                              });
  if (!done) return done;
  if (header.height % 2 == 1) emitEvenRow(header.height - 1);
  return {};
}

}  // namespace

expected<PngFile, Error> openPng(std::span<const std::uint8_t> png) {
  PngFile file{.bytes = png, .header = {}, .afterHeader = 0};
  auto header = readPngHeader(png, file.afterHeader);
  if (!header) return unexpected(std::move(header.error()));
  file.header = *header;
  return file;
}

expected<void, Error> decodePng(const PngFile& png, const PngRowSink& onRow, Split split) {
  auto structure = readPngStructure(png.bytes, png.header, png.afterHeader);
  if (!structure) return unexpected(structure.error());
  const PngHeader& header = structure->header;

  std::uint64_t filtered = 0;
  if (!filteredImageBytes(header, filtered) ||
      filtered > maxInflatedBytes(structure->imageDataBytes)) {
    return unexpected(
        makeError("IDAT data too short for a {}x{} image", header.width, header.height));
  }

  ZlibStream stream;
  if (auto opened = openZlibStream(stream, structure->imageData); !opened) {
    return unexpected(opened.error());
  }
  const RowConverter converter = makeRowConverter(*structure);
  ScanlineDecoder decoder{stream, converter, header, split, {}, 1};
  auto decoded = header.interlaced ? decodeInterlaced(decoder, header, onRow)
                                   : decodeNonInterlaced(decoder, header, onRow);
  if (!decoded) return decoded;
  return closeZlibStream(stream, decoder.adler);
}

expected<PngHeader, Error> decodePng(std::span<const std::uint8_t> png, const PngRowSink& onRow,
                                     Split split) {
  auto file = openPng(png);
  if (!file) return unexpected(std::move(file.error()));
  if (auto decoded = decodePng(*file, onRow, split); !decoded) {
    return unexpected(std::move(decoded.error()));
  }
  return file->header;
}

}  // namespace terrain
