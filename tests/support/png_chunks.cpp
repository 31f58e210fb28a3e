/*
 * Builds PNG chunks and finds them again in a finished file. Writing rests on chunkFrame, which
 * computes the bytes before and after the data, so writeChunk passes the data itself to the sink
 * uncopied. Patching walks the file with chunksOf and lays each newly computed CRC over the old
 * one.
 */
#include "support/png_chunks.h"

#include <zlib.h>

#include <algorithm>

// The decoder's reader: the tests check it on every file they decode, so one reader serves both.
#include "decode/png_chunks.h"

namespace terrain::test_support {

ByteSink appendTo(std::vector<std::uint8_t>& out) {
  return [&out](std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return true;
  };
}

std::array<std::uint8_t, 4> bigEndian32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

ChunkFrame chunkFrame(std::string_view type, std::span<const std::uint8_t> data) {
  ChunkFrame frame{};
  const auto length = bigEndian32(static_cast<std::uint32_t>(data.size()));
  std::copy(length.begin(), length.end(), frame.head.begin());
  // A type shorter than four bytes leaves zeros behind it, as the frame starts zeroed; a longer
  // one is cut.
  std::copy_n(type.begin(), std::min<std::size_t>(type.size(), 4), frame.head.begin() + 4);
  // The CRC starts at the type: the length before it is not covered.
  uLong crc = crc32(0L, frame.head.data() + 4, 4);
  // Not with empty data, which may have no address: zlib takes a null one as "start again".
  if (!data.empty()) crc = crc32_z(crc, data.data(), data.size());
  frame.crc = bigEndian32(static_cast<std::uint32_t>(crc));
  return frame;
}

bool writeChunk(const ByteSink& sink, std::string_view type, std::span<const std::uint8_t> data) {
  const ChunkFrame frame = chunkFrame(type, data);
  // The first refused write ends the chunk, so the sink gets nothing after a gap.
  return sink(frame.head) && (data.empty() || sink(data)) && sink(frame.crc);
}

void appendChunk(std::vector<std::uint8_t>& png, std::string_view type,
                 std::span<const std::uint8_t> data) {
  writeChunk(appendTo(png), type, data);
}

std::vector<ChunkView> chunksOf(std::span<const std::uint8_t> png) {
  std::vector<ChunkView> chunks;
  std::size_t at = pngSignature.size();
  // Twelve bytes are the length, type and CRC of an empty chunk. This test also keeps the
  // subtraction below from wrapping: with 20 bytes left, a length of 8 just fits and 9 ends the
  // walk.
  while (at + 12 <= png.size()) {
    const std::uint32_t length = detail::readBigEndian32(png.data() + at);
    if (length > png.size() - at - 12) break;
    chunks.push_back({at, std::string_view(reinterpret_cast<const char*>(png.data() + at + 4), 4),
                      png.subspan(at + 8, length)});
    at += 12 + std::size_t{length};
  }
  return chunks;
}

std::vector<std::uint8_t> withRepairedChecksums(std::vector<std::uint8_t> png) {
  // The views point into `png` itself, which holds because CRCs are overwritten in place and the
  // vector never changes size.
  for (const ChunkView& chunk : chunksOf(png)) {
    const ChunkFrame frame = chunkFrame(chunk.type, chunk.data);
    std::copy(frame.crc.begin(), frame.crc.end(),
              png.begin() + static_cast<std::ptrdiff_t>(chunk.offset + 8 + chunk.data.size()));
  }
  return png;
}

}  // namespace terrain::test_support
