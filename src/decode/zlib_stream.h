// The zlib stream carried by the IDAT chunks, inflated on demand so that only the bytes of the
// scanline being decoded need to be held. The 2-byte header and the Adler-32 trailer are handled
// here; the DEFLATE data goes to zlib's raw inflate.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <expected>
#include <span>

#include "core/error.h"

struct ZlibStream {
  z_stream z{};
  bool inflateReady = false;
  std::span<const std::span<const std::uint8_t>> chunks;
  std::size_t nextChunk = 0;
  uLong adler = 1;  // Adler-32 of everything inflated so far
  bool deflateEnded = false;

  ZlibStream() = default;
  ZlibStream(const ZlibStream&) = delete;
  ZlibStream& operator=(const ZlibStream&) = delete;
  ~ZlibStream();
};

// Reads the zlib header from the start of `chunks` (which must outlive the stream).
std::expected<void, Error> openZlibStream(ZlibStream& stream,
                                          std::span<const std::span<const std::uint8_t>> chunks);

// Inflates exactly `out.size()` bytes; fails when the stream ends before that.
std::expected<void, Error> readZlibStream(ZlibStream& stream, std::span<std::uint8_t> out);

// Requires the DEFLATE data to end here, a matching Adler-32 to follow and nothing after it.
std::expected<void, Error> closeZlibStream(ZlibStream& stream);
