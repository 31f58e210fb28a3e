// The zlib stream carried by the IDAT chunks, inflated on demand: only a 32 KiB history and what is
// decoded ahead of the current scanline are held. The 2-byte header and the Adler-32 trailer are
// handled here, the DEFLATE data by DeflateDecoder. Streams are accepted and rejected exactly as
// zlib's raw inflate, called a row at a time, accepts and rejects them, with the same messages.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "core/error.h"
#include "decode/deflate_decoder.h"

struct ZlibStream {
  std::optional<DeflateDecoder> deflate;
  std::uint32_t adler = 1;  // Adler-32 of everything inflated so far
  std::uint64_t delivered = 0;
  // Where zlib would be, as the old row-at-a-time reader fed it a chunk at a time: the input bytes
  // it has read, the end of the chunk it is reading, and whether it has seen the stream end. What
  // it found while reading ahead of a row, and when it moved to the next chunk, decided which
  // message a broken stream got; both are replayed here.
  std::uint64_t zlibRead = 0;
  std::uint64_t zlibChunkEnd = 0;
  bool zlibEnded = false;
};

// Reads the zlib header from the start of `chunks` (which must outlive the stream).
std::expected<void, Error> openZlibStream(ZlibStream& stream,
                                          std::span<const std::span<const std::uint8_t>> chunks);

// Inflates exactly `out.size()` bytes; fails when the stream ends before that.
std::expected<void, Error> readZlibStream(ZlibStream& stream, std::span<std::uint8_t> out);

// Requires the DEFLATE data to end here, a matching Adler-32 to follow and nothing after it.
std::expected<void, Error> closeZlibStream(ZlibStream& stream);
