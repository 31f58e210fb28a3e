#include "decode/zlib_stream.h"

#include <algorithm>
#include <cstring>

namespace terrain::detail {

namespace {

unexpected<Error> badData(const InflateStop& stop) {
  return unexpected(makeError("bad compressed data: {}", stop.message));
}

// zlib moves to the next chunk whenever it is called with the current one used up, even when what
// it has already read is enough; with no chunk left, that call fails.
bool nextChunk(ZlibStream& stream) {
  if (stream.zlibRead < stream.zlibChunkEnd) return true;
  if (stream.zlibChunkEnd == stream.deflate->inputSize()) return false;
  // Empty chunks hold no byte, so the chunk holding the next byte is the next non-empty one.
  stream.zlibChunkEnd = stream.deflate->pieceEnd(stream.zlibChunkEnd);
  return true;
}

// Input bytes zlib has read once it has output `delivered` bytes and decoded the code of the next
// one, if that one is already decoded.
std::uint64_t readUpTo(const DeflateDecoder& deflate, std::uint64_t delivered) {
  if (deflate.lastOutputStored()) {
    // A stored byte is read only when it is copied out.
    return deflate.bitPosition() / 8 - (deflate.produced() - delivered);
  }
  return (deflate.bitPosition() + 7) / 8;
}

}  // namespace

expected<void, Error> openZlibStream(ZlibStream& stream,
                                     std::span<const std::span<const std::uint8_t>> chunks) {
  DeflateDecoder& deflate = stream.deflate.emplace(chunks, 2);
  if (deflate.inputSize() < 2) {
    return unexpected(makeError("IDAT data ends inside the zlib header"));
  }
  const unsigned cmf = deflate.inputByte(0);
  const unsigned flg = deflate.inputByte(1);
  if ((cmf * 256U + flg) % 31U != 0) return unexpected(makeError("bad zlib header check"));
  if ((cmf & 0x0f) != 8) {
    return unexpected(makeError("zlib compression method {} not supported", cmf & 0x0f));
  }
  // Distances are checked against what has been inflated, never against a smaller declared window.
  if ((cmf >> 4) > 7) return unexpected(makeError("bad zlib window size {}", cmf >> 4));
  if ((flg & 0x20) != 0) return unexpected(makeError("zlib preset dictionary not allowed"));
  stream.zlibRead = 2;
  stream.zlibChunkEnd = deflate.pieceEnd(1);
  return {};
}

expected<void, Error> readZlibStream(ZlibStream& stream, std::span<std::uint8_t> out) {
  if (out.empty()) return {};
  const auto endsEarly = [] { return unexpected(makeError("IDAT data ends early")); };
  if (stream.zlibEnded || !nextChunk(stream)) return endsEarly();
  DeflateDecoder& deflate = *stream.deflate;
  const std::uint64_t target = stream.delivered + out.size();
  for (std::size_t done = 0; done < out.size();) {
    if (const auto pending = deflate.pending(); !pending.empty()) {
      const std::size_t bytes = std::min(pending.size(), out.size() - done);
      std::memcpy(out.data() + done, pending.data(), bytes);
      deflate.take(bytes);
      done += bytes;
      continue;
    }
    const InflateStop& stop = deflate.stop();
    if (stop.kind == InflateStop::Kind::error) return badData(stop);
    if (stop.kind != InflateStop::Kind::none) return endsEarly();
    deflate.decode(target);
  }
  stream.delivered = target;
  // Input read for this row came from the chunk holding its last byte.
  if (const std::uint64_t read = readUpTo(deflate, target); read > stream.zlibRead) {
    stream.zlibRead = read;
    stream.zlibChunkEnd = deflate.pieceEnd(read - 1);
  }

  // zlib reads on past the bytes asked for, within its chunk, until it needs room for output: an
  // error found there fails the read, so it fails here too.
  if (deflate.pending().empty()) deflate.decode(target + 1);
  std::uint64_t read = stream.zlibChunkEnd;
  if (!deflate.pending().empty()) {
    read = readUpTo(deflate, target);
  } else if (const InflateStop& stop = deflate.stop(); stop.kind != InflateStop::Kind::truncated) {
    if (stop.inputBytes <= stream.zlibChunkEnd) {
      if (stop.kind == InflateStop::Kind::error && !stop.needsOutput) return badData(stop);
      if (stop.kind == InflateStop::Kind::end) stream.zlibEnded = true;
    }
    read = stop.inputBytes;
  }
  stream.zlibRead = std::max(stream.zlibRead, std::min(stream.zlibChunkEnd, read));
  return {};
}

expected<void, Error> closeZlibStream(ZlibStream& stream, std::uint32_t adler) {
  DeflateDecoder& deflate = *stream.deflate;
  if (!stream.zlibEnded) {
    if (!nextChunk(stream)) return unexpected(makeError("compressed data not terminated"));
    if (deflate.pending().empty()) deflate.decode(stream.delivered + 1);
    if (!deflate.pending().empty()) {
      return unexpected(makeError("more image data than the image holds"));
    }
    const InflateStop& stop = deflate.stop();
    if (stop.kind == InflateStop::Kind::error) return badData(stop);
    if (stop.kind == InflateStop::Kind::truncated) {
      return unexpected(makeError("compressed data not terminated"));
    }
  }
  const std::uint64_t at = deflate.stop().inputBytes;
  if (deflate.inputSize() < at + 4) return unexpected(makeError("missing Adler-32 checksum"));
  std::uint32_t expected = 0;
  for (std::uint64_t i = 0; i < 4; ++i) expected = (expected << 8) | deflate.inputByte(at + i);
  if (expected != adler) return unexpected(makeError("bad Adler-32 checksum"));
  if (deflate.inputSize() > at + 4) {
    return unexpected(makeError("data after the end of the compressed stream"));
  }
  return {};
}

}  // namespace terrain::detail
