// Arbitrary bytes into the PNG decoder alone, many more runs a second than the whole pipeline gets,
// and the image data of every input also inflated by zlib: the decoder's inflater must give the
// same verdict, message, bytes and end of stream, read whole and read row by row as the decoder
// reads it. An input that is not a PNG is taken as a zlib stream itself (its first two bytes
// choosing row and chunk sizes), so the fuzzer also mutates DEFLATE data directly. Built with
// libFuzzer as a fuzzer, and without it as a replay program the test suite runs over the seed
// corpus and the crashers folder.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "decode/png_decoder.h"
#include "decode/png_structure.h"
#include "decode/zlib_stream.h"
#include "fuzz_target.h"
#include "support/inflate_comparison.h"
#include "support/png_chunks.h"

using namespace terrain;
using namespace terrain::detail;
using namespace terrain::test_support;

namespace {

// Row-by-row comparisons skip images of more filtered bytes than this, or than their image data
// could inflate to (which the decoder refuses before inflating); decoding itself does not.
constexpr std::uint64_t compareLimit = std::uint64_t{1} << 24;

void require(bool condition, const std::string& what) {
  if (!condition) {
    std::fprintf(stderr, "decode_png_fuzzer: %s\n", what.c_str());
    std::abort();
  }
}

void compareWithZlib(const test_support::Pieces& chunks, const std::vector<std::size_t>& reads) {
  const std::string rows = test_support::compareRows(chunks, reads);
  require(rows.empty(), "read row by row: " + rows);
  std::vector<std::uint8_t> joined;
  for (const auto& chunk : chunks) joined.insert(joined.end(), chunk.begin(), chunk.end());
  if (joined.size() < 2) return;
  const std::span<const std::uint8_t> deflate = std::span(joined).subspan(2);
  const std::string whole = test_support::compareRaw(test_support::zlibRawInflate(deflate),
                                                     test_support::decoderRawInflate({deflate}));
  require(whole.empty(), "read whole: " + whole);
}

// Filtered row sizes in stream order, as the decoder reads them; empty when too large to compare.
std::vector<std::size_t> rowSizes(const PngHeader& header, std::uint64_t imageDataBytes) {
  const std::uint64_t limit = std::min(compareLimit, maxInflatedBytes(imageDataBytes));
  std::vector<std::size_t> rows;
  std::uint64_t total = 0;
  for (const ScanlineRun& run : scanlineRuns(header)) {
    const std::uint64_t bytes = rowBytes(header, run.width) + 1;
    if (bytes > limit || run.height > (limit - total) / bytes) return {};
    total += bytes * run.height;
    rows.insert(rows.end(), run.height, static_cast<std::size_t>(bytes));
  }
  return rows;
}

// What one decode gave: its verdict, and every row delivered, in order, hashed.
struct DecodeOutcome {
  bool accepted = false;
  std::string message;
  std::uint32_t rows = 0;
  bool rowsRight = true;
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a over row numbers and bytes
};

DecodeOutcome decodeWith(const std::vector<std::uint8_t>& png,
                         const expected<PngHeader, Error>& header, Split split) {
  DecodeOutcome out;
  const auto mix = [&](std::uint8_t b) { out.hash = (out.hash ^ b) * 1099511628211ULL; };
  const auto decoded = decodePng(
      png,
      [&](std::uint32_t y, std::span<const std::uint8_t> pairs) {
        out.rowsRight = out.rowsRight && y == out.rows++ && header &&
                        pairs.size() == 2 * std::size_t{header->width};
        for (int i = 0; i < 4; ++i) mix(static_cast<std::uint8_t>(y >> (8 * i)));
        for (const std::uint8_t b : pairs) mix(b);
      },
      split);
  out.accepted = decoded.has_value();
  if (!decoded) out.message = decoded.error().message;
  return out;
}

void decodeOne(const std::vector<std::uint8_t>& png) {
  const auto header = readPngHeader(png);
  const DecodeOutcome serial = decodeWith(png, header, Split{.pool = nullptr, .bands = 1});
  if (serial.accepted) {
    require(header.has_value() && serial.rowsRight && serial.rows == header->height,
            "rows of an accepted image: each once, top to bottom, at the header's width");
  } else {
    require(!serial.message.empty(), "an error without a message");
  }
  // Inflating on one thread while another unfilters: the same rows and the same verdict.
  const DecodeOutcome piped = decodeWith(png, header, Split{.pool = nullptr, .bands = 2});
  require(piped.accepted == serial.accepted && piped.message == serial.message &&
              piped.rows == serial.rows && piped.hash == serial.hash,
          "decoding on two threads differs from decoding on one");

  const auto structure = readPngStructure(png);
  if (!structure) return;
  if (const auto rows = rowSizes(structure->header, structure->imageDataBytes); !rows.empty()) {
    compareWithZlib(structure->imageData, rows);
  }
}

// Not a PNG: the bytes after the first two are a zlib stream, read in rows of 1 + data[0] bytes
// over chunks of 1 + 4 * data[1] bytes, up to 64 KiB of output.
void inflateOne(std::span<const std::uint8_t> data) {
  if (data.size() < 2) return;
  const std::size_t row = 1 + data[0];
  const std::size_t chunkSize = 1 + 4 * std::size_t{data[1]};
  const auto stream = data.subspan(2);
  test_support::Pieces chunks;
  for (std::size_t at = 0; at < stream.size(); at += chunkSize) {
    chunks.push_back(stream.subspan(at, std::min(chunkSize, stream.size() - at)));
  }
  const std::vector<std::size_t> reads((std::size_t{1} << 16) / row, row);
  compareWithZlib(chunks, reads);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < pngSignature.size() || !std::equal(pngSignature.begin(), pngSignature.end(), data)) {
    inflateOne({data, size});
    return 0;
  }
  const std::vector<std::uint8_t> bytes(data, data + size);
  const std::vector<std::uint8_t> repaired = withRepairedChecksums(bytes);
  if (repaired != bytes) decodeOne(repaired);
  decodeOne(bytes);
  return 0;
}
