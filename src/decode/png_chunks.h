// The chunk layer of a PNG file: the signature and length-prefixed, CRC-protected chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/error.h"

namespace terrain::detail {

inline constexpr std::size_t pngSignatureSize = 8;

bool hasPngSignature(std::span<const std::uint8_t> png);

inline std::uint32_t readBigEndian32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// A chunk type as its four bytes read big-endian, so types compare as plain numbers.
constexpr std::uint32_t chunkType(const char (&name)[5]) {
  return (std::uint32_t{static_cast<unsigned char>(name[0])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(name[1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(name[2])} << 8) |
         std::uint32_t{static_cast<unsigned char>(name[3])};
}

// The type's four characters for messages, anything unprintable shown as '?'.
std::string chunkName(std::uint32_t type);

struct PngChunk {
  std::uint32_t type = 0;
  std::span<const std::uint8_t> data;
};

// Reads the chunk that starts at `offset` and moves `offset` past it. Fails when the chunk does
// not fit in the file, its length or type is malformed, or its CRC does not match.
expected<PngChunk, Error> readChunk(std::span<const std::uint8_t> png, std::size_t& offset);

}  // namespace terrain::detail
