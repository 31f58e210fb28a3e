/*
 * Turns lists of code lengths into tables that decode DEFLATE symbols by indexing with the low
 * bits of the bit buffer. One template checks the lengths, assigns canonical codes and fills a
 * root table with subtables behind it, while an entry function per alphabet says what each symbol
 * decodes to. The wrappers differ in how they treat an empty or single-code set. The fixed tables
 * take the same path once, on first use, and are then shared unchanged.
 */
#include "decode/huffman_table.h"

#include <algorithm>

namespace terrain::detail {

namespace huffman {
namespace {

constexpr std::array<std::uint16_t, 29> lengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> lengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> distanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
// Symbol 29 with 13 extra bits reaches 24577 + 8191 = 32768, the whole history the decoder keeps.
constexpr std::array<std::uint8_t, 30> distanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                        4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                        9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr unsigned maxCodeBits = 15;

// Code bits fill the low four bits, the extra count the next four, and the value starts at bit 8:
// pack(7, 1, 13) is 0xd17.
constexpr std::uint32_t pack(unsigned bits, unsigned extra, unsigned value,
                             std::uint32_t flags = 0) {
  return flags | value << 8 | extra << 4 | bits;
}

// The first bit of a code sits lowest in the bit buffer, so an index needs the code mirrored: 110
// becomes 011.
unsigned reversed(unsigned code, unsigned length) {
  unsigned out = 0;
  for (unsigned i = 0; i < length; ++i) out |= ((code >> i) & 1U) << (length - 1 - i);
  return out;
}

enum class Built { ok, refused, empty };

// Canonical code from `lengths`, filled into `table` as a root table of `rootBits` and subtables
// after it. `allowSingle` admits the one incomplete set zlib takes for literal/length and distance
// codes: a single code of one bit, whose missing twin decodes as invalid.
template <typename EntryFor>
Built build(std::span<const std::uint8_t> lengths, unsigned rootBits,
            std::span<std::uint32_t> table, bool allowSingle, EntryFor entryFor) {
  std::array<unsigned, maxCodeBits + 1> count{};
  for (std::uint8_t length : lengths) ++count[length];
  unsigned maxLength = maxCodeBits;
  while (maxLength > 0 && count[maxLength] == 0) --maxLength;
  if (maxLength == 0) return Built::empty;

  // Codes still free at each length: {1, 2, 2} leaves 1, then 0, and is complete; {1, 1, 1} drops
  // to -1, oversubscribed.
  int left = 1;
  for (unsigned length = 1; length <= maxCodeBits; ++length) {
    left = 2 * left - static_cast<int>(count[length]);
    if (left < 0) return Built::refused;
  }
  if (left > 0 && !(allowSingle && maxLength == 1)) return Built::refused;

  const std::size_t rootSize = std::size_t{1} << rootBits;
  // Only the lone code leaves slots unfilled; a complete set overwrites each reachable slot, so a
  // reused table needs no clearing.
  if (left > 0) std::fill_n(table.begin(), rootSize, pack(1, 0, 0, invalidFlag));

  std::array<unsigned, maxCodeBits + 1> next{};
  // Absent symbols must not shift the first code. Lengths {2, 1, 2} start at 0 and (0 + 1) << 1 =
  // 2, giving codes 10, 0 and 11.
  count[0] = 0;
  for (unsigned length = 1, code = 0; length <= maxCodeBits; ++length) {
    code = (code + count[length - 1]) << 1;
    next[length] = code;
  }

  // Codes longer than the root share a subtable per root prefix, sized for its longest code.
  std::array<std::uint16_t, 288> codes{};
  // Indexed by root prefix, so rootBits may not exceed litlenRootBits.
  std::array<std::uint8_t, std::size_t{1} << litlenRootBits> subBits{};
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    const unsigned length = lengths[symbol];
    if (length == 0) continue;
    codes[symbol] = static_cast<std::uint16_t>(reversed(next[length]++, length));
    if (length > rootBits) {
      auto& bits = subBits[codes[symbol] & (rootSize - 1)];
      bits = std::max<std::uint8_t>(bits, static_cast<std::uint8_t>(length - rootBits));
    }
  }
  std::size_t used = rootSize;
  if (maxLength > rootBits) {
    for (std::size_t prefix = 0; prefix < rootSize; ++prefix) {
      if (subBits[prefix] == 0) continue;
      // The decoder drops rootBits, then adds the next subBits[prefix] bits to this offset.
      table[prefix] = pack(rootBits, subBits[prefix], static_cast<unsigned>(used), subtableFlag);
      used += std::size_t{1} << subBits[prefix];
    }
  }

  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    const unsigned length = lengths[symbol];
    if (length == 0) continue;
    const unsigned code = codes[symbol];
    if (length <= rootBits) {
      const std::uint32_t entry = entryFor(static_cast<unsigned>(symbol), length);
      // Higher index bits belong to later input, so the entry repeats: mirrored code 011 fills 3,
      // 11, 19 and so on.
      for (std::size_t i = code; i < rootSize; i += std::size_t{1} << length) table[i] = entry;
    } else {
      const std::uint32_t link = table[code & (rootSize - 1)];
      // The root lookup has consumed rootBits already. With 3 bits left in a 4-bit subtable, the
      // entry fills 2 of its 16 slots.
      const unsigned ownBits = length - rootBits;
      const std::uint32_t entry = entryFor(static_cast<unsigned>(symbol), ownBits);
      const std::size_t start = entryValue(link);
      for (std::size_t i = code >> rootBits; i < (std::size_t{1} << entryExtra(link));
           i += std::size_t{1} << ownBits) {
        table[start + i] = entry;
      }
    }
  }
  return Built::ok;
}

std::uint32_t litlenEntry(unsigned symbol, unsigned bits) {
  if (symbol < 256) return pack(bits, 0, symbol, literalFlag);
  if (symbol == 256) return pack(bits, 0, 0, endOfBlockFlag);
  if (symbol <= 285) return pack(bits, lengthExtra[symbol - 257], lengthBase[symbol - 257]);
  return pack(bits, 0, 0, invalidFlag);
}

std::uint32_t distanceEntry(unsigned symbol, unsigned bits) {
  if (symbol < 30) return pack(bits, distanceExtra[symbol], distanceBase[symbol]);
  return pack(bits, 0, 0, invalidFlag);
}

}  // namespace

bool buildLitlenTable(std::span<const std::uint8_t> lengths, LitlenTable& table) {
  return build(lengths, litlenRootBits, table, true, litlenEntry) == Built::ok;
}

bool buildDistanceTable(std::span<const std::uint8_t> lengths, DistanceTable& table) {
  switch (build(lengths, distanceRootBits, table, true, distanceEntry)) {
    case Built::ok:
      return true;
    case Built::empty:
      // Allowed until a distance is actually needed.
      std::fill_n(table.begin(), std::size_t{1} << distanceRootBits, pack(1, 0, 0, invalidFlag));
      return true;
    case Built::refused:
      break;
  }
  return false;
}

// The decoder follows no subtable links here, so lengths must stay within codeLengthBits.
bool buildCodeLengthTable(std::span<const std::uint8_t> lengths, CodeLengthTable& table) {
  switch (build(lengths, codeLengthBits, table, false,
                [](unsigned symbol, unsigned bits) { return pack(bits, 0, symbol); })) {
    case Built::ok:
      return true;
    case Built::empty:
      // Each lookup then yields length 0 for one bit, so a dynamic header read with it finds no
      // end-of-block code and fails.
      table.fill(pack(1, 0, 0));
      return true;
    case Built::refused:
      break;
  }
  return false;
}

const LitlenTable& fixedLitlenTable() {
  static const LitlenTable table = [] {
    // 286 and 287 decode as invalid but are needed for a complete code: 24/128 + 152/256 + 112/512
    // = 1.
    std::array<std::uint8_t, 288> lengths{};
    std::fill(lengths.begin(), lengths.begin() + 144, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    std::fill(lengths.begin() + 280, lengths.end(), 8);
    LitlenTable built{};
    buildLitlenTable(lengths, built);
    return built;
  }();
  return table;
}

const DistanceTable& fixedDistanceTable() {
  static const DistanceTable table = [] {
    // 32 codes of 5 bits use up the code space; 30 and 31 decode as invalid.
    std::array<std::uint8_t, 32> lengths{};
    lengths.fill(5);
    DistanceTable built{};
    buildDistanceTable(lengths, built);
    return built;
  }();
  return table;
}

}  // namespace huffman

}  // namespace terrain::detail
