// The chunk layout of a PNG file, for code that writes or patches PNGs: every chunk is its data's
// length (big-endian), its four-letter type, the data, and a CRC of type and data. The one writer
// of that layout for the tests, the benchmarks and the fuzz targets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace terrain::test_support {

inline constexpr std::array<std::uint8_t, 8> pngSignature = {0x89, 'P',  'N',  'G',
                                                             '\r', '\n', 0x1a, '\n'};

// Where bytes go as a PNG is written: false when they could not be taken (a failed write).
using ByteSink = std::function<bool(std::span<const std::uint8_t>)>;

// A sink that appends to `out`, which must outlive it.
ByteSink appendTo(std::vector<std::uint8_t>& out);

std::array<std::uint8_t, 4> bigEndian32(std::uint32_t value);

// What surrounds a chunk's data: length and type before it, CRC after it.
struct ChunkFrame {
  std::array<std::uint8_t, 8> head;
  std::array<std::uint8_t, 4> crc;
};

// `type` is four bytes, not necessarily letters.
ChunkFrame chunkFrame(std::string_view type, std::span<const std::uint8_t> data);

bool writeChunk(const ByteSink& sink, std::string_view type, std::span<const std::uint8_t> data);
void appendChunk(std::vector<std::uint8_t>& png, std::string_view type,
                 std::span<const std::uint8_t> data);

// A chunk found in a file: `offset` is where its length field starts.
struct ChunkView {
  std::size_t offset = 0;
  std::string_view type;
  std::span<const std::uint8_t> data;
};

// The chunks after the signature, in order, up to the first that does not fit in the file. Reads
// whatever is there: nothing is checked but the sizes.
std::vector<ChunkView> chunksOf(std::span<const std::uint8_t> png);

// Most fuzz mutations break a CRC and stop the decoder at the first chunk; running an input again
// with every CRC recomputed lets them reach the inflater, the filters and beyond.
std::vector<std::uint8_t> withRepairedChecksums(std::vector<std::uint8_t> png);

}  // namespace terrain::test_support
