// The zlib stream carried by the IDAT chunks, inflated on demand: only a 32 KiB history and the
// bytes asked for are held. The 2-byte header and the Adler-32 trailer are handled here, the
// DEFLATE data by DeflateDecoder. Streams are accepted and rejected as zlib's raw inflate accepts
// and rejects them when fed a chunk at a time and asked for a row at a time, with its messages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/error.h"
#include "decode/deflate_decoder.h"

namespace terrain::detail {

struct ZlibStream {
  std::optional<DeflateDecoder> deflate;
  std::uint64_t delivered = 0;
  // Where zlib's inflate would be, fed that way: the input bytes it has read, the end of the chunk
  // it is reading, whether it has seen the stream end. zlib reads on past each row within its
  // chunk, and moves to the next chunk only when called with the current one used up; both decide
  // which message a broken stream gets, so both are followed here.
  std::uint64_t zlibRead = 0;
  std::uint64_t zlibChunkEnd = 0;
  bool zlibEnded = false;
};

// The most a zlib stream of `compressed` bytes can inflate to, with room to spare: DEFLATE expands
// at most about 1032:1 (a 258-byte match in as little as two bits). Image data that would have to
// inflate to more cannot be complete, so a forged size with little data fails before any pixel
// work.
constexpr std::uint64_t maxInflatedBytes(std::uint64_t compressed) {
  return compressed * 1032 + 1024;
}

// Reads the zlib header from the start of `chunks` (which must outlive the stream).
expected<void, Error> openZlibStream(ZlibStream& stream,
                                     std::span<const std::span<const std::uint8_t>> chunks);

// Inflates exactly `out.size()` bytes; fails when the stream ends before that. The Adler-32 of the
// bytes is the reader's to take (updateAdler32, in the order they were read), so that it can be
// summed on another thread than the one inflating, which is the decoder's slower side.
expected<void, Error> readZlibStream(ZlibStream& stream, std::span<std::uint8_t> out);

// Requires the DEFLATE data to end here, a trailer equal to `adler` (the Adler-32 of every byte
// read) to follow and nothing after it.
expected<void, Error> closeZlibStream(ZlibStream& stream, std::uint32_t adler);

}  // namespace terrain::detail
