// The decoder's inflater must accept and reject exactly what zlib does, produce the same bytes and
// end the stream at the same byte. Seeded streams of every kind go through both: valid ones made by
// zlib with every strategy, those mutated, and hand-built blocks with broken codes, lengths and
// distances; each whole (raw DEFLATE) and again read in random pieces over random IDAT splits.
// Code-length sets exactly at the edge of the Kraft sum, which random streams almost never hit,
// have a table of their own.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "decode/adler32.h"
#include "support/inflate_comparison.h"

using namespace terrain;
using namespace terrain::detail;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Rng = std::mt19937_64;

std::size_t below(Rng& rng, std::size_t n) {
  return n == 0 ? 0 : static_cast<std::size_t>(rng() % n);
}
bool chance(Rng& rng, unsigned percent) {
  return below(rng, 100) < percent;
}

// Data with the shapes images have: noise, runs, short periods (pixels), few symbols, rows that
// repeat the row above.
Bytes sampleData(Rng& rng) {
  const std::size_t size = chance(rng, 10) ? below(rng, 8) : below(rng, 20000);
  Bytes data(size);
  std::size_t i = 0;
  while (i < size) {
    const std::size_t run = std::min(size - i, 1 + below(rng, 3000));
    switch (below(rng, 5)) {
      case 0:
        for (std::size_t k = 0; k < run; ++k) data[i + k] = static_cast<std::uint8_t>(rng());
        break;
      case 1:
        std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(i), run,
                    static_cast<std::uint8_t>(rng()));
        break;
      case 2: {
        const std::size_t period = 1 + below(rng, 20);
        for (std::size_t k = 0; k < run; ++k) {
          data[i + k] = k < period ? static_cast<std::uint8_t>(rng()) : data[i + k - period];
        }
        break;
      }
      case 3:
        for (std::size_t k = 0; k < run; ++k)
          data[i + k] = static_cast<std::uint8_t>('a' + below(rng, 4));
        break;
      default: {
        const std::size_t back = 1 + below(rng, 40000);
        for (std::size_t k = 0; k < run; ++k) {
          data[i + k] = i + k >= back ? data[i + k - back] : static_cast<std::uint8_t>(rng() & 7);
        }
        break;
      }
    }
    i += run;
  }
  return data;
}

// A raw DEFLATE stream made by zlib with random settings, flushes and level changes between parts.
Bytes zlibDeflate(Rng& rng, const Bytes& data) {
  static constexpr std::array strategies = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE,
                                            Z_FIXED};
  static constexpr std::array flushes = {Z_NO_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH,
                                         Z_BLOCK};
  z_stream z{};
  const int level = static_cast<int>(below(rng, 11)) - 1;
  const int windowBits = 9 + static_cast<int>(below(rng, 7));
  const int strategy = strategies[below(rng, strategies.size())];
  if (deflateInit2(&z, level, Z_DEFLATED, -windowBits, 1 + static_cast<int>(below(rng, 9)),
                   strategy) != Z_OK) {
    return {};
  }
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) * 2 + 1024);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t part = std::min(data.size() - at, 1 + below(rng, data.size()));
    z.next_in = const_cast<Bytef*>(data.data() + at);
    z.avail_in = static_cast<uInt>(part);
    at += part;
    const int flush = at < data.size() ? flushes[below(rng, flushes.size())] : Z_FINISH;
    if (flush == Z_FINISH) break;
    deflate(&z, flush);
    if (chance(rng, 20)) {
      deflateParams(&z, static_cast<int>(below(rng, 10)),
                    strategies[below(rng, strategies.size())]);
    }
  }
  while (deflate(&z, Z_FINISH) == Z_OK) {
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

class BitWriter {
 public:
  void bits(std::uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) bit((value >> i) & 1U);
  }
  // Huffman codes go most significant bit first.
  void code(std::uint32_t value, unsigned length) {
    for (unsigned i = length; i-- > 0;) bit((value >> i) & 1U);
  }
  void alignToByte() {
    while (used_ != 0) bit(0);
  }
  Bytes finish() {
    alignToByte();
    return std::move(bytes_);
  }

 private:
  void bit(unsigned b) {
    if (used_ == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (b << used_));
    used_ = (used_ + 1) & 7;
  }
  Bytes bytes_;
  unsigned used_ = 0;
};

// Random code lengths for `symbols` of an alphabet of `size`: a complete code from splitting
// random leaves of a tree no deeper than `maxLength`.
std::vector<std::uint8_t> completeLengths(Rng& rng, std::vector<unsigned> symbols, std::size_t size,
                                          unsigned maxLength) {
  std::vector<std::uint8_t> lengths(size, 0);
  if (symbols.size() < 2) {
    for (unsigned s : symbols) lengths[s] = 1;
    return lengths;
  }
  std::vector<unsigned> leaves = {0};
  while (leaves.size() < symbols.size()) {
    const std::size_t pick = below(rng, leaves.size());
    if (leaves[pick] >= maxLength) continue;
    const unsigned depth = ++leaves[pick];
    leaves.push_back(depth);
  }
  std::shuffle(symbols.begin(), symbols.end(), rng);
  for (std::size_t i = 0; i < symbols.size(); ++i)
    lengths[symbols[i]] = static_cast<std::uint8_t>(leaves[i]);
  return lengths;
}

// Canonical codes for `lengths`.
std::vector<std::uint32_t> canonicalCodes(const std::vector<std::uint8_t>& lengths) {
  std::array<unsigned, 16> count{};
  for (auto l : lengths) ++count[l];
  count[0] = 0;
  std::array<std::uint32_t, 16> next{};
  for (unsigned len = 1, code = 0; len < 16; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  std::vector<std::uint32_t> codes(lengths.size());
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
  }
  return codes;
}

// Spoils a complete set now and then: one length shortened or lengthened (over-subscribed or
// incomplete), or everything but one symbol dropped.
void perturb(Rng& rng, std::vector<std::uint8_t>& lengths, unsigned maxLength) {
  if (!chance(rng, 25)) return;
  std::vector<std::size_t> used;
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) used.push_back(s);
  }
  if (used.empty()) return;
  const std::size_t s = used[below(rng, used.size())];
  switch (below(rng, 4)) {
    case 0:
      if (lengths[s] > 1) --lengths[s];
      break;
    case 1:
      if (lengths[s] < maxLength) ++lengths[s];
      break;
    case 2:
      lengths[s] = 0;
      break;
    default:
      std::fill(lengths.begin(), lengths.end(), 0);
      lengths[s] = static_cast<std::uint8_t>(1 + below(rng, 2));
      break;
  }
}

struct Code {
  std::vector<std::uint8_t> lengths;
  std::vector<std::uint32_t> codes;
  std::vector<unsigned> symbols;  // those with a code
  void emit(BitWriter& out, unsigned symbol) const { out.code(codes[symbol], lengths[symbol]); }
};

Code makeCode(std::vector<std::uint8_t> lengths) {
  Code code{std::move(lengths), {}, {}};
  code.codes = canonicalCodes(code.lengths);
  for (unsigned s = 0; s < code.lengths.size(); ++s) {
    if (code.lengths[s] != 0) code.symbols.push_back(s);
  }
  return code;
}

constexpr std::array<unsigned, 29> lengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<unsigned, 30> distanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                    4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                    9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Symbols drawn from the block's codes: literals, matches (some reaching back too far), an
// end-of-block unless left out.
void emitSymbols(Rng& rng, BitWriter& out, const Code& litlen, const Code& distance) {
  if (litlen.symbols.empty()) return;
  const std::size_t count = below(rng, 300);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned symbol = litlen.symbols[below(rng, litlen.symbols.size())];
    if (symbol == 256 && chance(rng, 70)) continue;
    litlen.emit(out, symbol);
    if (symbol == 256) return;
    if (symbol > 256 && symbol < 286) {
      out.bits(static_cast<std::uint32_t>(rng()), lengthExtra[symbol - 257]);
      if (distance.symbols.empty()) {
        out.bits(static_cast<std::uint32_t>(rng()), 1 + static_cast<unsigned>(below(rng, 8)));
        return;
      }
      // Short distances mostly, so that most matches stay within what has been written.
      const unsigned d =
          chance(rng, 80)
              ? distance.symbols[below(rng, std::min<std::size_t>(distance.symbols.size(), 6))]
              : distance.symbols[below(rng, distance.symbols.size())];
      distance.emit(out, d);
      if (d < 30) out.bits(static_cast<std::uint32_t>(rng()), distanceExtra[d]);
    }
  }
  if (chance(rng, 90) && litlen.lengths.size() > 256 && litlen.lengths[256] != 0)
    litlen.emit(out, 256);
}

void emitDynamicBlock(Rng& rng, BitWriter& out) {
  const bool tooMany = chance(rng, 12);
  const unsigned litlenCount = tooMany ? 257 + static_cast<unsigned>(below(rng, 32))
                                       : 257 + static_cast<unsigned>(below(rng, 30));
  const unsigned distanceCount = tooMany ? 1 + static_cast<unsigned>(below(rng, 32))
                                         : 1 + static_cast<unsigned>(below(rng, 30));
  // Literal/length code: EOB nearly always, a few literals and lengths, sometimes a lone code.
  std::vector<unsigned> symbols;
  if (chance(rng, 95)) symbols.push_back(256);
  const std::size_t extra = chance(rng, 5) ? 0 : below(rng, litlenCount - 1);
  for (std::size_t i = 0; i < extra; ++i) {
    const auto s = static_cast<unsigned>(below(rng, litlenCount));
    if (std::find(symbols.begin(), symbols.end(), s) == symbols.end()) symbols.push_back(s);
  }
  auto litlenLengths = completeLengths(rng, symbols, litlenCount, 15);
  perturb(rng, litlenLengths, 15);
  std::vector<unsigned> distanceSymbols;
  const std::size_t distanceUsed = chance(rng, 10) ? below(rng, 2) : below(rng, distanceCount + 1);
  for (std::size_t i = 0; i < distanceUsed; ++i) {
    const auto s = static_cast<unsigned>(below(rng, distanceCount));
    if (std::find(distanceSymbols.begin(), distanceSymbols.end(), s) == distanceSymbols.end()) {
      distanceSymbols.push_back(s);
    }
  }
  auto distanceLengths = completeLengths(rng, distanceSymbols, distanceCount, 15);
  perturb(rng, distanceLengths, 15);

  // The code lengths as code-length symbols, with repeats (some invalid).
  std::vector<std::uint8_t> all(litlenLengths);
  all.insert(all.end(), distanceLengths.begin(), distanceLengths.end());
  struct Item {
    unsigned symbol;
    unsigned extraBits;
    unsigned extraValue;
  };
  std::vector<Item> items;
  if (chance(rng, 3)) items.push_back({16, 2, static_cast<unsigned>(below(rng, 4))});
  for (std::size_t i = 0; i < all.size();) {
    std::size_t run = 1;
    while (i + run < all.size() && all[i + run] == all[i]) ++run;
    if (all[i] == 0 && run >= 11 && chance(rng, 70)) {
      const std::size_t n = std::min<std::size_t>(run, 138);
      items.push_back({18, 7, static_cast<unsigned>(n - 11)});
      i += n;
    } else if (all[i] == 0 && run >= 3 && chance(rng, 70)) {
      const std::size_t n = std::min<std::size_t>(run, 10);
      items.push_back({17, 3, static_cast<unsigned>(n - 3)});
      i += n;
    } else if (i > 0 && all[i] == all[i - 1] && run >= 3 && chance(rng, 70)) {
      const std::size_t n = std::min<std::size_t>(run, 6);
      items.push_back({16, 2, static_cast<unsigned>(n - 3)});
      i += n;
    } else {
      items.push_back({all[i], 0, 0});
      ++i;
    }
  }
  if (chance(rng, 3)) items.push_back({18, 7, static_cast<unsigned>(below(rng, 128))});
  std::vector<unsigned> codeLengthSymbols;
  for (const Item& item : items) {
    if (std::find(codeLengthSymbols.begin(), codeLengthSymbols.end(), item.symbol) ==
        codeLengthSymbols.end()) {
      codeLengthSymbols.push_back(item.symbol);
    }
  }
  if (codeLengthSymbols.size() == 1 && chance(rng, 90)) {
    codeLengthSymbols.push_back(codeLengthSymbols[0] == 0 ? 1 : 0);
  }
  auto codeLengthLengths = completeLengths(rng, codeLengthSymbols, 19, 7);
  perturb(rng, codeLengthLengths, 7);
  if (chance(rng, 2)) std::fill(codeLengthLengths.begin(), codeLengthLengths.end(), 0);
  static constexpr std::array<unsigned, 19> order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                     11, 4,  12, 3, 13, 2, 14, 1, 15};
  unsigned codeLengthCount = 4;
  for (unsigned i = 0; i < 19; ++i) {
    if (codeLengthLengths[order[i]] != 0) codeLengthCount = std::max(codeLengthCount, i + 1);
  }
  if (chance(rng, 10)) codeLengthCount = 4 + static_cast<unsigned>(below(rng, 16));

  out.bits(litlenCount - 257, 5);
  out.bits(distanceCount - 1, 5);
  out.bits(codeLengthCount - 4, 4);
  for (unsigned i = 0; i < codeLengthCount; ++i) out.bits(codeLengthLengths[order[i]], 3);
  const Code codeLengthCode = makeCode(codeLengthLengths);
  for (const Item& item : items) {
    if (codeLengthCode.lengths[item.symbol] == 0) {
      out.bits(static_cast<std::uint32_t>(rng()), 1 + static_cast<unsigned>(below(rng, 7)));
    } else {
      codeLengthCode.emit(out, item.symbol);
    }
    out.bits(item.extraValue, item.extraBits);
  }
  emitSymbols(rng, out, makeCode(litlenLengths), makeCode(distanceLengths));
}

Code fixedLitlen() {
  std::vector<std::uint8_t> lengths(288, 8);
  std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
  std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
  return makeCode(lengths);
}

// Blocks assembled bit by bit: stored (lengths right or wrong), fixed (symbols 286/287 and
// distances 30/31 included), dynamic (codes complete, incomplete, over-subscribed, lengths out of
// range, repeats wrong), type 3; then random bits.
Bytes handBuiltStream(Rng& rng) {
  static const Code fixed = fixedLitlen();
  static const Code fixedDistance = makeCode(std::vector<std::uint8_t>(32, 5));
  BitWriter out;
  const std::size_t blocks = 1 + below(rng, 4);
  for (std::size_t b = 0; b < blocks; ++b) {
    out.bits(b + 1 == blocks || chance(rng, 5) ? 1 : 0, 1);
    const auto type = static_cast<unsigned>(chance(rng, 3) ? 3 : below(rng, 3));
    out.bits(type, 2);
    if (type == 0) {
      out.alignToByte();
      const auto length = static_cast<std::uint32_t>(below(rng, 300));
      const std::uint32_t complement =
          chance(rng, 10) ? static_cast<std::uint32_t>(rng()) : ~length;
      out.bits(length, 16);
      out.bits(complement, 16);
      for (std::uint32_t i = 0; i < length; ++i) out.bits(static_cast<std::uint32_t>(rng()), 8);
    } else if (type == 1) {
      emitSymbols(rng, out, fixed, fixedDistance);
    } else if (type == 2) {
      emitDynamicBlock(rng, out);
    }
  }
  const std::size_t tail = chance(rng, 30) ? below(rng, 64) : 0;
  for (std::size_t i = 0; i < tail; ++i) out.bits(static_cast<std::uint32_t>(rng()), 8);
  return out.finish();
}

void mutate(Rng& rng, Bytes& stream) {
  const std::size_t edits = 1 + below(rng, 4);
  for (std::size_t e = 0; e < edits; ++e) {
    switch (below(rng, 6)) {
      case 0:
        if (!stream.empty())
          stream[below(rng, stream.size())] ^= static_cast<std::uint8_t>(1U << below(rng, 8));
        break;
      case 1:
        if (!stream.empty()) stream[below(rng, stream.size())] = static_cast<std::uint8_t>(rng());
        break;
      case 2:
        stream.resize(below(rng, stream.size() + 1));
        break;
      case 3:
        for (std::size_t n = 1 + below(rng, 16); n > 0; --n)
          stream.push_back(static_cast<std::uint8_t>(rng()));
        break;
      case 4:
        if (!stream.empty()) {
          const std::size_t at = below(rng, stream.size());
          stream.erase(stream.begin() + static_cast<std::ptrdiff_t>(at),
                       stream.begin() + static_cast<std::ptrdiff_t>(
                                            std::min(stream.size(), at + 1 + below(rng, 8))));
        }
        break;
      default:
        if (!stream.empty()) {
          const std::size_t at = below(rng, stream.size());
          stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(at),
                        static_cast<std::uint8_t>(rng()));
        }
        break;
    }
  }
}

// Splits `bytes` into IDAT-like pieces: whole, tiny, or random sizes, with empty ones now and then.
test_support::Pieces split(Rng& rng, std::span<const std::uint8_t> bytes) {
  test_support::Pieces pieces;
  const std::size_t style = below(rng, 4);
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t size = bytes.size() - at;
    if (style == 1) size = std::min(size, 1 + below(rng, 8));
    if (style == 2) size = std::min(size, 1 + below(rng, 300));
    if (style == 3) size = std::min(size, 1 + below(rng, 5000));
    if (chance(rng, 5)) pieces.emplace_back();
    pieces.push_back(bytes.subspan(at, size));
    at += size;
  }
  if (chance(rng, 5)) pieces.emplace_back();
  return pieces;
}

// Read sizes adding up to about the stream's output: exact, short or long, in rows of one size
// or of random sizes.
std::vector<std::size_t> readSizes(Rng& rng, std::size_t produced) {
  std::size_t total = produced;
  switch (below(rng, 4)) {
    case 0:
      total = produced > 0 ? produced - 1 - below(rng, std::min<std::size_t>(produced, 40)) : 0;
      break;
    case 1:
      total = produced + 1 + below(rng, 40);
      break;
    default:
      break;
  }
  std::vector<std::size_t> sizes;
  const std::size_t row = 1 + below(rng, chance(rng, 20) ? 64 : 5000);
  const bool sameRows = chance(rng, 50);
  for (std::size_t at = 0; at < total;) {
    const std::size_t size = std::min(total - at, sameRows ? row : 1 + below(rng, row));
    sizes.push_back(size);
    at += size;
  }
  return sizes;
}

Bytes withZlibFraming(Rng& rng, const Bytes& deflate, std::span<const std::uint8_t> produced) {
  Bytes stream(2 + deflate.size());
  stream[0] = 0x78;
  stream[1] = 0x9c;
  std::copy(deflate.begin(), deflate.end(), stream.begin() + 2);
  const std::uint32_t adler =
      chance(rng, 95) ? updateAdler32(1, produced) : static_cast<std::uint32_t>(rng());
  for (int shift = 24; shift >= 0; shift -= 8)
    stream.push_back(static_cast<std::uint8_t>(adler >> shift));
  return stream;
}

// Code lengths at the edge of the Kraft sum: one code at each length 1 to 14 and two at 15
// (exactly complete), that with one more code of length `over`, or with one code of length
// `under` left out. Random streams almost never land exactly on these sets.
struct EdgeSet {
  std::string name;
  std::vector<std::uint8_t> lengths;  // sorted, one per code
};

std::vector<EdgeSet> edgeSets() {
  std::vector<std::uint8_t> complete;
  for (std::uint8_t length = 1; length <= 15; ++length) complete.push_back(length);
  complete.push_back(15);
  std::vector<EdgeSet> sets = {{"complete", complete}};
  for (std::uint8_t length = 1; length <= 15; ++length) {
    auto over = complete;
    over.insert(std::upper_bound(over.begin(), over.end(), length), length);
    sets.push_back({"one too many at " + std::to_string(length), over});
    auto under = complete;
    under.erase(std::find(under.begin(), under.end(), length));
    sets.push_back({"one short at " + std::to_string(length), under});
  }
  // The one incomplete set zlib takes (a lone 1-bit code), and the next one it refuses.
  sets.push_back({"lone 1-bit code", {1}});
  sets.push_back({"lone 2-bit code", {2}});
  return sets;
}

// `symbols[i]` gets `set.lengths[i]`, in an alphabet of `size`.
std::vector<std::uint8_t> assign(const EdgeSet& set, const std::vector<unsigned>& symbols,
                                 std::size_t size) {
  std::vector<std::uint8_t> lengths(size, 0);
  for (std::size_t i = 0; i < set.lengths.size(); ++i) lengths[symbols[i]] = set.lengths[i];
  return lengths;
}

struct Emit {
  bool distance;
  unsigned symbol;
};

// One final dynamic block with these codes, every length sent as a plain code-length symbol (a
// complete code of 4 bits each for 0-15), then `emits` with no extra bits, skipping symbols
// without a code.
Bytes dynamicBlock(const std::vector<std::uint8_t>& litlenLengths,
                   const std::vector<std::uint8_t>& distanceLengths,
                   const std::vector<Emit>& emits) {
  static constexpr std::array<unsigned, 19> order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                     11, 4,  12, 3, 13, 2, 14, 1, 15};
  BitWriter out;
  out.bits(1, 1);
  out.bits(2, 2);
  out.bits(static_cast<std::uint32_t>(litlenLengths.size() - 257), 5);
  out.bits(static_cast<std::uint32_t>(distanceLengths.size() - 1), 5);
  out.bits(19 - 4, 4);
  for (unsigned symbol : order) out.bits(symbol < 16 ? 4 : 0, 3);
  for (std::uint8_t length : litlenLengths) out.code(length, 4);
  for (std::uint8_t length : distanceLengths) out.code(length, 4);
  const Code litlen = makeCode(litlenLengths);
  const Code distance = makeCode(distanceLengths);
  for (const Emit& e : emits) {
    const Code& code = e.distance ? distance : litlen;
    if (code.lengths[e.symbol] != 0) code.emit(out, e.symbol);
  }
  return out.finish();
}

// Each set as the literal/length code and again as the distance code: zlib's verdict is the one
// expected of the set, and the inflater gives the same verdict, message and bytes, whole and as
// the decoder reads a zlib stream.
TEST(InflateDifferential, CodeLengthSetsAtTheEdgeOfTheSumAsZlib) {
  std::vector<unsigned> litlenSymbols = {256};  // the end of block always has a code
  for (unsigned s = 'a'; litlenSymbols.size() < 20; ++s) litlenSymbols.push_back(s);
  std::vector<unsigned> distanceSymbols(20);
  std::iota(distanceSymbols.begin(), distanceSymbols.end(), 0U);
  // Literal/length code 256: 1 bit, 'a' and a length of 3 (257): 2 bits.
  std::vector<std::uint8_t> plainLitlen(258, 0);
  plainLitlen[256] = 1;
  plainLitlen['a'] = 2;
  plainLitlen[257] = 2;
  const std::vector<std::uint8_t> plainDistance = {1, 1};

  for (const EdgeSet& set : edgeSets()) {
    const bool accepted = set.name == "complete" || set.name == "lone 1-bit code";
    const struct {
      const char* code;
      Bytes stream;
      std::string verdict;
    } cases[] = {
        {"literal/length",
         dynamicBlock(assign(set, litlenSymbols, 257), plainDistance,
                      {{false, 'a'}, {false, 'b'}, {false, 256}}),
         accepted ? "end" : "invalid literal/lengths set"},
        {"distance",
         dynamicBlock(plainLitlen, assign(set, distanceSymbols, 30),
                      {{false, 'a'}, {false, 257}, {true, 0}, {false, 256}}),
         accepted ? "end" : "invalid distances set"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.code) + " code, " + set.name);
      const test_support::RawOutcome zlib = test_support::zlibRawInflate(c.stream);
      ASSERT_EQ(zlib.verdict, c.verdict);
      EXPECT_EQ(test_support::compareRaw(zlib, test_support::decoderRawInflate({c.stream})), "");

      Bytes framed = {0x78, 0x9c};
      framed.insert(framed.end(), c.stream.begin(), c.stream.end());
      const std::uint32_t adler = updateAdler32(1, zlib.output);
      for (int shift = 24; shift >= 0; shift -= 8)
        framed.push_back(static_cast<std::uint8_t>(adler >> shift));
      const std::size_t reads[] = {zlib.output.size()};
      EXPECT_EQ(test_support::compareRows({framed}, reads), "");
    }
  }
}

TEST(InflateDifferential, Adler32MatchesZlibAtEveryLengthAndOffset) {
  Rng rng(5);
  Bytes data(70000);
  for (auto& b : data) b = static_cast<std::uint8_t>(chance(rng, 50) ? 255 : rng());
  for (std::size_t length :
       {0UL, 1UL, 15UL, 16UL, 17UL, 5551UL, 5552UL, 5553UL, 11104UL, 65536UL, 69990UL}) {
    for (std::size_t offset : {0UL, 1UL, 7UL}) {
      const auto bytes = std::span(data).subspan(offset, length);
      const auto start =
          static_cast<std::uint32_t>(chance(rng, 50) ? 1 : rng() % 65521 | (rng() % 65521) << 16);
      EXPECT_EQ(updateAdler32(start, bytes),
                adler32(start, bytes.data(), static_cast<uInt>(bytes.size())))
          << length << " at " << offset;
    }
  }
}

// The count is printed so that a run shows how many streams were compared.
TEST(InflateDifferential, SameVerdictBytesAndEndAsZlib) {
  Rng rng(20261215);
  std::size_t raw = 0;
  std::size_t rowRuns = 0;
  std::size_t calls = 0;
  std::map<std::string, std::size_t> verdicts;
  for (int round = 0; round < 2400; ++round) {
    const auto family = round % 3;
    Bytes deflate;
    if (family == 0) {
      deflate = zlibDeflate(rng, sampleData(rng));
    } else if (family == 1) {
      deflate = zlibDeflate(rng, sampleData(rng));
      mutate(rng, deflate);
    } else {
      deflate = handBuiltStream(rng);
      if (chance(rng, 20)) mutate(rng, deflate);
    }

    const test_support::RawOutcome zlib = test_support::zlibRawInflate(deflate);
    const auto ours = test_support::decoderRawInflate(split(rng, deflate));
    ++raw;
    ++verdicts[zlib.verdict];
    const std::string rawDiff = test_support::compareRaw(zlib, ours);
    ASSERT_EQ(rawDiff, "") << "round " << round;

    const Bytes stream = withZlibFraming(rng, deflate, zlib.output);
    for (int run = 0; run < 2; ++run) {
      // Now and then the header or the checksum is broken too.
      Bytes framed = stream;
      if (chance(rng, 10)) mutate(rng, framed);
      const auto chunks = split(rng, framed);
      const auto reads = readSizes(rng, zlib.output.size());
      ++rowRuns;
      const std::string rowDiff = test_support::compareRows(chunks, reads, &calls);
      ASSERT_EQ(rowDiff, "") << "round " << round << " run " << run;
    }
  }
  std::printf("compared %zu streams whole and %zu times read in pieces (%zu calls); verdicts:\n",
              raw, rowRuns, calls);
  for (const auto& [verdict, count] : verdicts) std::printf("  %5zu %s\n", count, verdict.c_str());
  // Every rule must be reached, or the generators have drifted.
  for (const char* verdict :
       {"end", "truncated", "invalid block type", "invalid stored block lengths",
        "too many length or distance symbols", "invalid code lengths set",
        "invalid bit length repeat", "invalid code -- missing end-of-block",
        "invalid literal/lengths set", "invalid distances set", "invalid literal/length code",
        "invalid distance code", "invalid distance too far back"}) {
    EXPECT_GE(verdicts[verdict], 5U) << verdict;
  }
}

}  // namespace
