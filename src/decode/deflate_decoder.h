// A streaming DEFLATE decoder over input split in pieces (the IDAT chunks), into a window of its
// own: the last 32 KiB plus the bytes asked for, never more than 128 KiB. It accepts and rejects
// exactly the streams zlib does, with zlib's messages. It decodes code by code until it has
// produced the bytes asked for or something ends decoding for good (the end of the stream, the end
// of the input, or an error), and records where that happened so that the caller can report it
// when zlib would have.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "decode/huffman_table.h"

namespace terrain::detail {

struct InflateStop {
  enum class Kind : std::uint8_t { none, end, truncated, error };
  Kind kind = Kind::none;
  const char* message = nullptr;  // zlib's words for an error
  // Input bytes read once it is known: for the end, where the stream's last byte ends; for an
  // error, the bytes zlib needs to have read to find it.
  std::uint64_t inputBytes = 0;
  bool needsOutput = false;  // found only once there is room for output (a distance too far back)
};

class DeflateDecoder {
 public:
  // Decoding starts `offset` bytes into the pieces (which must outlive the decoder).
  DeflateDecoder(std::span<const std::span<const std::uint8_t>> pieces, std::uint64_t offset);

  // Bytes decoded and not yet taken.
  std::span<const std::uint8_t> pending() const { return {read_, out_}; }
  void take(std::size_t bytes) { read_ += bytes; }

  // With nothing pending, decodes until the bytes produced since the start reach `until` (a code
  // may go past it), the window is full, or stop() says why decoding ended.
  void decode(std::uint64_t until);
  const InflateStop& stop() const { return stop_; }
  std::uint64_t produced() const { return discarded_ + static_cast<std::uint64_t>(out_ - window_); }

  // Input bits read so far, up to the end of the last code decoded (or stored byte copied).
  std::uint64_t bitPosition() const;
  // Whether the last bytes produced were copied from a stored block, one input byte each.
  bool lastOutputStored() const { return lastOutputStored_; }

  // The end, in input bytes, of the piece that holds input byte `at` (below inputSize()).
  std::uint64_t pieceEnd(std::uint64_t at) const;
  std::uint64_t inputSize() const { return inputSize_; }
  // Input byte `at`, which must be below inputSize().
  std::uint8_t inputByte(std::uint64_t at) const;

 private:
  enum class Mode : std::uint8_t { header, stored, huffman };

  void decodeHeader();
  void decodeDynamicHeader();
  void copyStored();
  void decodeSymbolsFast();
  void decodeSymbolChecked();
  void endBlock();
  bool nextPiece();
  void refillSlowly();
  void drop(unsigned bits);
  bool overrun() const { return bitPosition() > inputSize_ * 8; }
  void stopAt(InflateStop::Kind kind, const char* message = nullptr, bool needsOutput = false);
  void fail(const char* message) { stopAt(InflateStop::Kind::error, message); }

  std::span<const std::span<const std::uint8_t>> pieces_;
  std::vector<std::uint64_t> pieceEnds_;  // where each piece ends, in input bytes
  std::uint64_t inputSize_ = 0;
  std::size_t piece_ = 0;
  const std::uint8_t* pieceBegin_ = nullptr;
  const std::uint8_t* in_ = nullptr;
  const std::uint8_t* inEnd_ = nullptr;
  std::uint64_t pieceStart_ = 0;  // input offset of the current piece
  std::uint64_t padding_ = 0;     // zero bytes read past the end of the input
  std::uint64_t bitBuffer_ = 0;
  unsigned bitCount_ = 0;

  Mode mode_ = Mode::header;
  bool lastBlock_ = false;
  std::uint32_t storedLeft_ = 0;
  bool lastOutputStored_ = false;
  const huffman::LitlenTable* litlen_ = nullptr;
  const huffman::DistanceTable* distance_ = nullptr;
  std::unique_ptr<huffman::LitlenTable> dynamicLitlen_;
  std::unique_ptr<huffman::DistanceTable> dynamicDistance_;

  std::unique_ptr<std::uint8_t[]> storage_;
  std::uint8_t* window_ = nullptr;
  std::uint8_t* limit_ = nullptr;  // decoding pauses once output reaches this
  std::uint8_t* out_ = nullptr;
  std::uint8_t* read_ = nullptr;
  std::uint64_t discarded_ = 0;  // bytes slid out of the window
  InflateStop stop_;
};

}  // namespace terrain::detail
