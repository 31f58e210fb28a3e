#include "decode/deflate_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace terrain::detail {

using namespace huffman;

namespace {

constexpr std::size_t historyBytes = 32768;
constexpr std::size_t windowBytes = std::size_t{128} << 10;
// A match started below the limit may end 258 bytes past it, and copies overshoot by up to 15.
constexpr std::size_t windowSlack = 512;
// The fast loop reads 8 bytes at a time and at most 3 times per code, so it runs while this much of
// the current piece is left and never needs to check for its end.
constexpr std::ptrdiff_t fastInputBytes = 32;

constexpr std::array<std::uint8_t, 19> codeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

std::uint64_t lowBits(std::uint64_t bits, unsigned count) {
  return bits & ((std::uint64_t{1} << count) - 1);
}

std::uint64_t loadLittleEndian64(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// Copies a match of `length` bytes from `distance` back; may write up to 15 bytes past its end.
inline void copyMatch(std::uint8_t* out, std::size_t distance, std::size_t length) {
  const std::uint8_t* from = out - distance;
  std::uint8_t* const end = out + length;
  if (distance >= 16) {
    do {
      std::memcpy(out, from, 16);
      out += 16;
      from += 16;
    } while (out < end);
  } else if (distance == 1) {
    // Runs of one byte (rows of zeros after filtering) are common in images.
    std::uint8_t pattern[16];
    std::memset(pattern, *from, sizeof pattern);
    for (; out < end; out += 16) std::memcpy(out, pattern, 16);
  } else {
    // The first 16 bytes one at a time; after them the bytes repeat with a period that is a
    // multiple of `distance` and at least 16, so whole blocks can be copied from that far back.
    for (std::size_t i = 0; i < 16; ++i) out[i] = from[i];
    const std::size_t period = distance * ((15 + distance) / distance);
    for (out += 16; out < end; out += 16) std::memcpy(out, out - period, 16);
  }
}

}  // namespace

DeflateDecoder::DeflateDecoder(std::span<const std::span<const std::uint8_t>> pieces,
                               std::uint64_t offset)
    : pieces_(pieces),
      // Left uninitialised: zeroing it for every stream costs more than inflating a small image,
      // and a copy that overshoots only touches bytes past the output, written before being read.
      storage_(new std::uint8_t[windowBytes + windowSlack]) {
  pieceEnds_.reserve(pieces.size());
  for (const auto& piece : pieces) pieceEnds_.push_back(inputSize_ += piece.size());
  window_ = storage_.get();
  limit_ = out_ = read_ = window_;
  piece_ = 0;
  pieceStart_ = 0;
  while (piece_ < pieces_.size() && pieceStart_ + pieces_[piece_].size() <= offset) {
    pieceStart_ += pieces_[piece_++].size();
  }
  if (piece_ < pieces_.size()) {
    pieceBegin_ = pieces_[piece_].data();
    in_ = pieceBegin_ + (offset - pieceStart_);
    inEnd_ = pieceBegin_ + pieces_[piece_].size();
  } else {
    pieceStart_ = inputSize_;
  }
}

bool DeflateDecoder::nextPiece() {
  if (piece_ < pieces_.size()) pieceStart_ += pieces_[piece_].size();
  while (++piece_ < pieces_.size()) {
    if (!pieces_[piece_].empty()) {
      pieceBegin_ = in_ = pieces_[piece_].data();
      inEnd_ = in_ + pieces_[piece_].size();
      return true;
    }
  }
  piece_ = pieces_.size();
  pieceBegin_ = in_ = inEnd_ = nullptr;
  pieceStart_ = inputSize_;
  return false;
}

std::uint64_t DeflateDecoder::bitPosition() const {
  return (pieceStart_ + static_cast<std::uint64_t>(in_ - pieceBegin_) + padding_) * 8 - bitCount_;
}

std::uint64_t DeflateDecoder::pieceEnd(std::uint64_t at) const {
  return *std::upper_bound(pieceEnds_.begin(), pieceEnds_.end(), at);
}

std::uint8_t DeflateDecoder::inputByte(std::uint64_t at) const {
  const auto piece = static_cast<std::size_t>(
      std::upper_bound(pieceEnds_.begin(), pieceEnds_.end(), at) - pieceEnds_.begin());
  return pieces_[piece][at - (piece == 0 ? 0 : pieceEnds_[piece - 1])];
}

// At least 56 bits, byte by byte across pieces; past the end of the input, zero bytes that
// overrun() then reports as missing.
void DeflateDecoder::refillSlowly() {
  while (bitCount_ < 56) {
    if (in_ == inEnd_ && !nextPiece()) {
      ++padding_;
    } else {
      bitBuffer_ |= std::uint64_t{*in_++} << bitCount_;
    }
    bitCount_ += 8;
  }
}

void DeflateDecoder::drop(unsigned bits) {
  bitBuffer_ >>= bits;
  bitCount_ -= bits;
}

void DeflateDecoder::stopAt(InflateStop::Kind kind, const char* message, bool needsOutput) {
  stop_ = InflateStop{kind, message, (bitPosition() + 7) / 8, needsOutput};
}

void DeflateDecoder::endBlock() {
  if (lastBlock_) {
    stopAt(InflateStop::Kind::end);
  } else {
    mode_ = Mode::header;
  }
}

void DeflateDecoder::decode(std::uint64_t until) {
  if (stop_.kind != InflateStop::Kind::none || until <= produced()) return;
  if (out_ >= window_ + windowBytes) {
    // Only the history a distance can reach is kept.
    std::memmove(window_, out_ - historyBytes, historyBytes);
    discarded_ += static_cast<std::uint64_t>(out_ - window_) - historyBytes;
    out_ = read_ = window_ + historyBytes;
  }
  limit_ = out_ + std::min<std::uint64_t>(until - produced(),
                                          static_cast<std::uint64_t>(window_ + windowBytes - out_));
  while (out_ < limit_ && stop_.kind == InflateStop::Kind::none) {
    switch (mode_) {
      case Mode::header:
        decodeHeader();
        break;
      case Mode::stored:
        copyStored();
        break;
      case Mode::huffman:
        if (inEnd_ - in_ >= fastInputBytes) {
          decodeSymbolsFast();
        } else {
          decodeSymbolChecked();
        }
        break;
    }
  }
}

void DeflateDecoder::decodeHeader() {
  refillSlowly();
  lastBlock_ = (bitBuffer_ & 1) != 0;
  const auto type = static_cast<unsigned>((bitBuffer_ >> 1) & 3);
  drop(3);
  if (overrun()) return stopAt(InflateStop::Kind::truncated);
  switch (type) {
    case 0: {
      drop(bitCount_ & 7);
      refillSlowly();
      const auto length = static_cast<std::uint32_t>(bitBuffer_ & 0xffff);
      const auto complement = static_cast<std::uint32_t>((bitBuffer_ >> 16) & 0xffff);
      drop(32);
      if (overrun()) return stopAt(InflateStop::Kind::truncated);
      if (length != (complement ^ 0xffff)) return fail("invalid stored block lengths");
      storedLeft_ = length;
      mode_ = Mode::stored;
      return;
    }
    case 1:
      litlen_ = &fixedLitlenTable();
      distance_ = &fixedDistanceTable();
      mode_ = Mode::huffman;
      return;
    case 2:
      return decodeDynamicHeader();
    default:
      return fail("invalid block type");
  }
}

void DeflateDecoder::decodeDynamicHeader() {
  refillSlowly();
  const unsigned litlenCount = 257 + static_cast<unsigned>(lowBits(bitBuffer_, 5));
  const unsigned distanceCount = 1 + static_cast<unsigned>(lowBits(bitBuffer_ >> 5, 5));
  const unsigned codeLengthCount = 4 + static_cast<unsigned>(lowBits(bitBuffer_ >> 10, 4));
  drop(14);
  const auto truncated = [this] { stopAt(InflateStop::Kind::truncated); };
  if (overrun()) return truncated();
  if (litlenCount > 286 || distanceCount > 30) return fail("too many length or distance symbols");

  std::array<std::uint8_t, 19> codeLengthLengths{};
  for (unsigned i = 0; i < codeLengthCount; ++i) {
    if (bitCount_ < 3) refillSlowly();
    codeLengthLengths[codeLengthOrder[i]] = static_cast<std::uint8_t>(bitBuffer_ & 7);
    drop(3);
  }
  if (overrun()) return truncated();
  CodeLengthTable codeLengthTable;
  if (!buildCodeLengthTable(codeLengthLengths, codeLengthTable)) {
    return fail("invalid code lengths set");
  }

  std::array<std::uint8_t, 286 + 30> lengths{};
  const unsigned total = litlenCount + distanceCount;
  for (unsigned have = 0; have < total;) {
    refillSlowly();
    const std::uint32_t entry = codeLengthTable[lowBits(bitBuffer_, codeLengthBits)];
    drop(entryBits(entry));
    const unsigned symbol = entryValue(entry);
    if (symbol < 16) {
      if (overrun()) return truncated();
      lengths[have++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint8_t repeated = 0;
    unsigned copies = 0;
    if (symbol == 16) {
      copies = 3 + static_cast<unsigned>(lowBits(bitBuffer_, 2));
      drop(2);
      if (overrun()) return truncated();
      if (have == 0) return fail("invalid bit length repeat");
      repeated = lengths[have - 1];
    } else if (symbol == 17) {
      copies = 3 + static_cast<unsigned>(lowBits(bitBuffer_, 3));
      drop(3);
    } else {
      copies = 11 + static_cast<unsigned>(lowBits(bitBuffer_, 7));
      drop(7);
    }
    if (overrun()) return truncated();
    if (have + copies > total) return fail("invalid bit length repeat");
    std::fill_n(lengths.begin() + have, copies, repeated);
    have += copies;
  }

  if (lengths[256] == 0) return fail("invalid code -- missing end-of-block");
  if (!dynamicLitlen_) {
    dynamicLitlen_ = std::make_unique<LitlenTable>();
    dynamicDistance_ = std::make_unique<DistanceTable>();
  }
  if (!buildLitlenTable(std::span(lengths.data(), litlenCount), *dynamicLitlen_)) {
    return fail("invalid literal/lengths set");
  }
  if (!buildDistanceTable(std::span(lengths.data() + litlenCount, distanceCount),
                          *dynamicDistance_)) {
    return fail("invalid distances set");
  }
  litlen_ = dynamicLitlen_.get();
  distance_ = dynamicDistance_.get();
  mode_ = Mode::huffman;
}

void DeflateDecoder::copyStored() {
  // Whole bytes still in the bit buffer come first.
  while (storedLeft_ > 0 && out_ < limit_ && bitCount_ >= 8) {
    if (bitPosition() + 8 > inputSize_ * 8) return stopAt(InflateStop::Kind::truncated);
    *out_++ = static_cast<std::uint8_t>(bitBuffer_);
    lastOutputStored_ = true;
    drop(8);
    --storedLeft_;
  }
  if (bitCount_ == 0) bitBuffer_ = 0;  // what was read ahead is copied from the input below
  while (storedLeft_ > 0 && out_ < limit_) {
    if (in_ == inEnd_ && !nextPiece()) return stopAt(InflateStop::Kind::truncated);
    const auto bytes = std::min<std::size_t>({storedLeft_, static_cast<std::size_t>(inEnd_ - in_),
                                              static_cast<std::size_t>(limit_ - out_)});
    std::memcpy(out_, in_, bytes);
    out_ += bytes;
    in_ += bytes;
    storedLeft_ -= static_cast<std::uint32_t>(bytes);
    lastOutputStored_ = true;
  }
  if (storedLeft_ == 0) endBlock();
}

// One code (and its match) with every read checked against the end of the input, for the last
// bytes of each piece and of the input.
void DeflateDecoder::decodeSymbolChecked() {
  const auto truncated = [this] { stopAt(InflateStop::Kind::truncated); };
  lastOutputStored_ = false;
  refillSlowly();
  std::uint32_t entry = (*litlen_)[lowBits(bitBuffer_, litlenRootBits)];
  if ((entry & subtableFlag) != 0) {
    drop(litlenRootBits);
    entry = (*litlen_)[entryValue(entry) + lowBits(bitBuffer_, entryExtra(entry))];
  }
  drop(entryBits(entry));
  if (overrun()) return truncated();
  if ((entry & literalFlag) != 0) {
    *out_++ = static_cast<std::uint8_t>(entryValue(entry));
    return;
  }
  if ((entry & endOfBlockFlag) != 0) return endBlock();
  if ((entry & invalidFlag) != 0) return fail("invalid literal/length code");
  const std::size_t length = entryValue(entry) + lowBits(bitBuffer_, entryExtra(entry));
  drop(entryExtra(entry));
  if (overrun()) return truncated();

  entry = (*distance_)[lowBits(bitBuffer_, distanceRootBits)];
  if ((entry & subtableFlag) != 0) {
    drop(distanceRootBits);
    entry = (*distance_)[entryValue(entry) + lowBits(bitBuffer_, entryExtra(entry))];
  }
  drop(entryBits(entry));
  if (overrun()) return truncated();
  if ((entry & invalidFlag) != 0) return fail("invalid distance code");
  const std::size_t distance = entryValue(entry) + lowBits(bitBuffer_, entryExtra(entry));
  drop(entryExtra(entry));
  if (overrun()) return truncated();
  if (distance > static_cast<std::size_t>(out_ - window_)) {
    return stopAt(InflateStop::Kind::error, "invalid distance too far back", true);
  }
  copyMatch(out_, distance, length);
  out_ += length;
}

// Codes while at least fastInputBytes of the current piece are left: one refill of the 64-bit
// buffer covers a whole code with its match (at most 48 bits).
void DeflateDecoder::decodeSymbolsFast() {
  std::uint64_t bits = bitBuffer_;
  unsigned count = bitCount_;
  const std::uint8_t* in = in_;
  std::uint8_t* out = out_;
  const std::uint8_t* const inEnd = inEnd_;
  std::uint8_t* const limit = limit_;
  const std::uint8_t* const window = window_;
  const std::uint32_t* const litlen = litlen_->data();
  const std::uint32_t* const distance = distance_->data();

  const auto save = [&] {
    bitBuffer_ = bits;
    bitCount_ = count;
    in_ = in;
    out_ = out;
  };
  lastOutputStored_ = false;

  while (inEnd - in >= fastInputBytes && out < limit) {
    bits |= loadLittleEndian64(in) << count;
    in += (63 - count) >> 3;
    count |= 56;

    constexpr std::uint64_t rootMask = (1U << litlenRootBits) - 1;
    std::uint32_t entry = litlen[bits & rootMask];
    if ((entry & literalFlag) != 0) {
      // Up to three literals of the root table (11 bits each at most) per refill; a code that
      // is not one goes round again with a full buffer. Each code stops at the limit, so that
      // decoding ends right after the one that reaches it.
      for (int i = 0; i < 3 && (entry & literalFlag) != 0 && out < limit; ++i) {
        bits >>= entryBits(entry);
        count -= entryBits(entry);
        *out++ = static_cast<std::uint8_t>(entryValue(entry));
        entry = litlen[bits & rootMask];
      }
      continue;
    }
    if ((entry & subtableFlag) != 0) [[unlikely]] {
      bits >>= litlenRootBits;
      count -= litlenRootBits;
      entry = litlen[entryValue(entry) + lowBits(bits, entryExtra(entry))];
    }
    bits >>= entryBits(entry);
    count -= entryBits(entry);
    if ((entry & literalFlag) != 0) {
      *out++ = static_cast<std::uint8_t>(entryValue(entry));
      continue;
    }
    if ((entry & (endOfBlockFlag | invalidFlag)) != 0) [[unlikely]] {
      save();
      if ((entry & endOfBlockFlag) != 0) return endBlock();
      return fail("invalid literal/length code");
    }
    const std::size_t length = entryValue(entry) + lowBits(bits, entryExtra(entry));
    bits >>= entryExtra(entry);
    count -= entryExtra(entry);

    entry = distance[bits & ((1U << distanceRootBits) - 1)];
    if ((entry & subtableFlag) != 0) [[unlikely]] {
      bits >>= distanceRootBits;
      count -= distanceRootBits;
      entry = distance[entryValue(entry) + lowBits(bits, entryExtra(entry))];
    }
    bits >>= entryBits(entry);
    count -= entryBits(entry);
    if ((entry & invalidFlag) != 0) [[unlikely]] {
      save();
      return fail("invalid distance code");
    }
    const std::size_t dist = entryValue(entry) + lowBits(bits, entryExtra(entry));
    bits >>= entryExtra(entry);
    count -= entryExtra(entry);
    if (dist > static_cast<std::size_t>(out - window)) [[unlikely]] {
      save();
      return stopAt(InflateStop::Kind::error, "invalid distance too far back", true);
    }
    copyMatch(out, dist, length);
    out += length;
  }
  save();
}

}  // namespace terrain::detail
