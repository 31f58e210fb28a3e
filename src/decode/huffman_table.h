// Lookup tables for the Huffman codes of DEFLATE, indexed by the next input bits (least significant
// bit first). Which sets of code lengths are accepted follows zlib exactly, since the decoder must
// accept and reject the same streams: over-subscribed sets are refused, and an incomplete set is
// allowed only where zlib allows one (a literal/length or distance code made of a single 1-bit
// code, and a distance code with no codes at all); the missing codes then decode as invalid.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace terrain::detail {

// An entry packs: bits 0-3 the code bits to drop (for a subtable link: the root bits), bits 4-7 the
// extra bits that follow (for a link: the subtable's index bits), bits 8-23 a value (literal byte,
// length or distance base, subtable start) and flags in the top bits.
namespace huffman {

constexpr std::uint32_t literalFlag = 1U << 31;
constexpr std::uint32_t invalidFlag = 1U << 30;
constexpr std::uint32_t subtableFlag = 1U << 29;
constexpr std::uint32_t endOfBlockFlag = 1U << 28;

constexpr unsigned entryBits(std::uint32_t entry) {
  return entry & 15;
}
constexpr unsigned entryExtra(std::uint32_t entry) {
  return (entry >> 4) & 15;
}
constexpr unsigned entryValue(std::uint32_t entry) {
  return (entry >> 8) & 0xffff;
}

constexpr unsigned litlenRootBits = 11;
constexpr unsigned distanceRootBits = 8;
constexpr unsigned codeLengthBits = 7;

// Each subtable holds at least one symbol of its own, so root + symbols * largest subtable is
// always enough.
constexpr std::size_t litlenTableSize = (std::size_t{1} << litlenRootBits) + 288 * 16;
constexpr std::size_t distanceTableSize = (std::size_t{1} << distanceRootBits) + 32 * 128;

using LitlenTable = std::array<std::uint32_t, litlenTableSize>;
using DistanceTable = std::array<std::uint32_t, distanceTableSize>;
using CodeLengthTable = std::array<std::uint32_t, std::size_t{1} << codeLengthBits>;

// Each returns false for a set zlib refuses. `lengths` holds one code length per symbol.
bool buildLitlenTable(std::span<const std::uint8_t> lengths, LitlenTable& table);
bool buildDistanceTable(std::span<const std::uint8_t> lengths, DistanceTable& table);
// For the code-length code (values 0-18); no incomplete set is accepted, but a set with no codes
// at all is, as in zlib, and then reads every code length as 0 from one bit.
bool buildCodeLengthTable(std::span<const std::uint8_t> lengths, CodeLengthTable& table);

// The fixed code's tables (symbols 286, 287 and distances 30, 31 decode as invalid), built once.
const LitlenTable& fixedLitlenTable();
const DistanceTable& fixedDistanceTable();

}  // namespace huffman

}  // namespace terrain::detail
