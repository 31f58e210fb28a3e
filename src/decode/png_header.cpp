#include "decode/png_header.h"

#include "decode/png_chunks.h"

namespace terrain {

namespace detail {

namespace {

constexpr std::uint32_t typeIHDR = chunkType("IHDR");
constexpr std::size_t ihdrLength = 13;

// Kept below 2^31 so that a size never reads as negative to a signed decoder.
constexpr std::uint32_t maxDimension = 0x7fffffffU;

bool colourTypeAllowed(std::uint8_t colourType) {
  switch (colourType) {
    case pngGrey:
    case pngTruecolour:
    case pngIndexed:
    case pngGreyAlpha:
    case pngTruecolourAlpha:
      return true;
    default:
      return false;
  }
}

bool bitDepthAllowed(std::uint8_t colourType, std::uint8_t depth) {
  switch (colourType) {
    case pngGrey:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case pngIndexed:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    default:
      return depth == 8 || depth == 16;
  }
}

// IHDR's 13 bytes, checked in this order so that the first bad field is the one reported:
//   width               4 bytes, big-endian   1 .. 2^31-1
//   height              4 bytes, big-endian   1 .. 2^31-1
//   colour type         byte 9                0 grey, 2 truecolour, 3 indexed, 4 grey+alpha,
//                                             6 truecolour+alpha
//   bit depth           byte 8                grey 1, 2, 4, 8, 16; indexed 1, 2, 4, 8;
//                                             the other colour types 8, 16
//   compression method  byte 10               0
//   filter method       byte 11               0
//   interlace method    byte 12               0 none, 1 Adam7
expected<PngHeader, Error> parseIhdr(std::span<const std::uint8_t> data) {
  if (data.size() != ihdrLength) return unexpected(makeError("bad IHDR length {}", data.size()));
  PngHeader header;
  header.width = readBigEndian32(data.data());
  header.height = readBigEndian32(data.data() + 4);
  if (header.width == 0 || header.width > maxDimension) {
    return unexpected(makeError("bad IHDR: width {} out of range", header.width));
  }
  if (header.height == 0 || header.height > maxDimension) {
    return unexpected(makeError("bad IHDR: height {} out of range", header.height));
  }
  header.bitDepth = data[8];
  header.colourType = data[9];
  if (!colourTypeAllowed(header.colourType)) {
    return unexpected(makeError("bad IHDR: colour type {} not allowed", header.colourType));
  }
  if (!bitDepthAllowed(header.colourType, header.bitDepth)) {
    return unexpected(makeError("bad IHDR: bit depth {} not allowed for colour type {}",
                                header.bitDepth, header.colourType));
  }
  if (data[10] != 0) return unexpected(makeError("bad IHDR: compression method {}", data[10]));
  if (data[11] != 0) return unexpected(makeError("bad IHDR: filter method {}", data[11]));
  if (data[12] > 1) return unexpected(makeError("bad IHDR: interlace method {}", data[12]));
  header.interlaced = data[12] == 1;
  return header;
}

}  // namespace

expected<PngHeader, Error> readPngHeader(std::span<const std::uint8_t> png, std::size_t& offset) {
  if (!hasPngSignature(png)) return unexpected(makeError("not a PNG file"));
  offset = pngSignatureSize;
  auto chunk = readChunk(png, offset);
  if (!chunk) return unexpected(chunk.error());
  if (chunk->type != typeIHDR) {
    return unexpected(makeError("first chunk is {}, not IHDR", chunkName(chunk->type)));
  }
  return parseIhdr(chunk->data);
}

}  // namespace detail

expected<PngHeader, Error> readPngHeader(std::span<const std::uint8_t> png) {
  std::size_t offset = 0;
  return detail::readPngHeader(png, offset);
}

}  // namespace terrain
