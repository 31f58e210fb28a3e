#include "decode/zlib_stream.h"

#include <algorithm>

namespace {

// Makes input available when the current chunk is used up; false once every chunk is.
bool refill(ZlibStream& stream) {
  while (stream.z.avail_in == 0) {
    if (stream.nextChunk == stream.chunks.size()) return false;
    const auto chunk = stream.chunks[stream.nextChunk++];
    stream.z.next_in = const_cast<Bytef*>(chunk.data());  // zlib never writes through it
    stream.z.avail_in = static_cast<uInt>(chunk.size());
  }
  return true;
}

bool takeByte(ZlibStream& stream, std::uint8_t& byte) {
  if (!refill(stream)) return false;
  byte = *stream.z.next_in++;
  --stream.z.avail_in;
  return true;
}

std::expected<void, Error> inflateError(const ZlibStream& stream, int code) {
  if (code == Z_MEM_ERROR) return std::unexpected(makeError("out of memory while inflating"));
  return std::unexpected(makeError("bad compressed data: {}",
                                   stream.z.msg != nullptr ? stream.z.msg : "inflate failed"));
}

}  // namespace

ZlibStream::~ZlibStream() {
  if (inflateReady) inflateEnd(&z);
}

std::expected<void, Error> openZlibStream(ZlibStream& stream,
                                          std::span<const std::span<const std::uint8_t>> chunks) {
  stream.chunks = chunks;
  std::uint8_t cmf = 0;
  std::uint8_t flg = 0;
  if (!takeByte(stream, cmf) || !takeByte(stream, flg)) {
    return std::unexpected(makeError("IDAT data ends inside the zlib header"));
  }
  if ((cmf * 256U + flg) % 31U != 0) return std::unexpected(makeError("bad zlib header check"));
  if ((cmf & 0x0f) != 8) {
    return std::unexpected(makeError("zlib compression method {} not supported", cmf & 0x0f));
  }
  if ((cmf >> 4) > 7) return std::unexpected(makeError("bad zlib window size {}", cmf >> 4));
  if ((flg & 0x20) != 0) return std::unexpected(makeError("zlib preset dictionary not allowed"));
  // The largest window accepts every smaller one's streams.
  const int code = inflateInit2(&stream.z, -15);
  if (code != Z_OK) return inflateError(stream, code);
  stream.inflateReady = true;
  return {};
}

std::expected<void, Error> readZlibStream(ZlibStream& stream, std::span<std::uint8_t> out) {
  if (out.empty()) return {};
  if (stream.deflateEnded) return std::unexpected(makeError("IDAT data ends early"));
  // zlib counts in 32 bits; a row of a very wide image can be longer than that.
  constexpr std::size_t maxPiece = std::size_t{1} << 30;
  for (std::size_t done = 0; done < out.size();) {
    const std::size_t piece = std::min(maxPiece, out.size() - done);
    stream.z.next_out = out.data() + done;
    stream.z.avail_out = static_cast<uInt>(piece);
    while (stream.z.avail_out > 0) {
      if (!refill(stream)) return std::unexpected(makeError("IDAT data ends early"));
      const int code = inflate(&stream.z, Z_NO_FLUSH);
      if (code == Z_STREAM_END) {
        stream.deflateEnded = true;
        if (stream.z.avail_out > 0) return std::unexpected(makeError("IDAT data ends early"));
      } else if (code != Z_OK && !(code == Z_BUF_ERROR && stream.z.avail_in == 0)) {
        return inflateError(stream, code);
      }
    }
    stream.adler = adler32(stream.adler, out.data() + done, static_cast<uInt>(piece));
    done += piece;
  }
  return {};
}

std::expected<void, Error> closeZlibStream(ZlibStream& stream) {
  std::uint8_t extra = 0;
  while (!stream.deflateEnded) {
    if (!refill(stream)) return std::unexpected(makeError("compressed data not terminated"));
    stream.z.next_out = &extra;
    stream.z.avail_out = 1;
    const int code = inflate(&stream.z, Z_NO_FLUSH);
    if (stream.z.avail_out == 0)
      return std::unexpected(makeError("more image data than the image holds"));
    if (code == Z_STREAM_END) {
      stream.deflateEnded = true;
    } else if (code != Z_OK && !(code == Z_BUF_ERROR && stream.z.avail_in == 0)) {
      return inflateError(stream, code);
    }
  }
  uLong expected = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint8_t byte = 0;
    if (!takeByte(stream, byte)) return std::unexpected(makeError("missing Adler-32 checksum"));
    expected = (expected << 8) | byte;
  }
  if (expected != stream.adler) return std::unexpected(makeError("bad Adler-32 checksum"));
  if (refill(stream))
    return std::unexpected(makeError("data after the end of the compressed stream"));
  return {};
}
