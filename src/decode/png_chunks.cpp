#include "decode/png_chunks.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace terrain::detail {

namespace {

constexpr std::array<std::uint8_t, pngSignatureSize> signature = {0x89, 'P',  'N',  'G',
                                                                  '\r', '\n', 0x1a, '\n'};
// The length field is limited to 2^31 - 1 so it never reads as negative to a signed decoder.
constexpr std::uint32_t maxChunkLength = 0x7fffffffU;

bool isLetter(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool hasPngSignature(std::span<const std::uint8_t> png) {
  return png.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), png.begin());
}

std::string chunkName(std::uint32_t type) {
  std::string name(4, '?');
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<std::uint8_t>(type >> (24 - 8 * i));
    if (c >= 0x20 && c < 0x7f) name[static_cast<std::size_t>(i)] = static_cast<char>(c);
  }
  return name;
}

expected<PngChunk, Error> readChunk(std::span<const std::uint8_t> png, std::size_t& offset) {
  if (offset > png.size() || png.size() - offset < 8) {
    return unexpected(makeError("file ends inside a chunk header"));
  }
  const std::uint8_t* start = png.data() + offset;
  const std::uint32_t length = readBigEndian32(start);
  const std::uint32_t type = readBigEndian32(start + 4);
  if (!std::all_of(start + 4, start + 8, isLetter)) {
    return unexpected(makeError("bad chunk type {}", chunkName(type)));
  }
  if (length > maxChunkLength) {
    return unexpected(makeError("chunk {} length {} too large", chunkName(type), length));
  }
  // Length, type, data and CRC; the subtraction cannot wrap since 8 bytes are known to remain.
  if (png.size() - offset - 8 < std::size_t{length} + 4) {
    return unexpected(makeError("chunk {} runs past the end of the file", chunkName(type)));
  }
  // The CRC covers the type and the data.
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), start + 4, static_cast<uInt>(length) + 4U);
  if (crc != readBigEndian32(start + 8 + length)) {
    return unexpected(makeError("bad CRC in chunk {}", chunkName(type)));
  }
  offset += std::size_t{length} + 12;
  return PngChunk{type, std::span<const std::uint8_t>(start + 8, length)};
}

}  // namespace terrain::detail
