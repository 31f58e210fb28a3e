// The decoder's inflater against zlib, for the differential test and the decoder fuzz target.
// Two comparisons: the raw DEFLATE decoder against zlib's raw inflate over a whole stream (verdict,
// every byte produced, where the stream ends), and the zlib stream as the PNG decoder reads it (a
// piece of the image at a time) against zlib's raw inflate driven the way the decoder drove it
// before it had an inflater of its own (verdict and message of every call, bytes).
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "decode/adler32.h"
#include "decode/deflate_decoder.h"
#include "decode/zlib_stream.h"

namespace terrain::test_support {

using namespace detail;  // the inflater under test

using Pieces = std::vector<std::span<const std::uint8_t>>;

// Whole-stream outcomes stop at this much output ("limit"), so that a stream that expands 1000
// times does not cost the fuzzer a second.
constexpr std::size_t rawOutputLimit = std::size_t{1} << 24;

struct RawOutcome {
  std::string verdict;  // "end", "truncated", "limit" or zlib's message
  std::vector<std::uint8_t> output;
  std::uint64_t endByte = 0;  // input bytes the stream took, when it ended
};

inline RawOutcome zlibRawInflate(std::span<const std::uint8_t> input) {
  RawOutcome outcome;
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return {"inflateInit2 failed", {}, 0};
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  std::vector<std::uint8_t> piece(1 << 16);
  for (;;) {
    z.next_out = piece.data();
    z.avail_out = static_cast<uInt>(piece.size());
    const int code = inflate(&z, Z_NO_FLUSH);
    outcome.output.insert(outcome.output.end(), piece.data(), z.next_out);
    if (outcome.output.size() >= rawOutputLimit) {
      outcome.verdict = "limit";
      outcome.output.resize(rawOutputLimit);
      break;
    }
    if (code == Z_STREAM_END) {
      outcome.verdict = "end";
      outcome.endByte = z.total_in;
      break;
    }
    if (code == Z_DATA_ERROR) {
      outcome.verdict = z.msg != nullptr ? z.msg : "data error";
      break;
    }
    if (code == Z_BUF_ERROR || (code == Z_OK && z.avail_in == 0 && z.avail_out > 0)) {
      outcome.verdict = "truncated";
      break;
    }
    if (code != Z_OK) {
      outcome.verdict = "zlib code " + std::to_string(code);
      break;
    }
  }
  inflateEnd(&z);
  return outcome;
}

inline RawOutcome decoderRawInflate(const Pieces& pieces) {
  RawOutcome outcome;
  DeflateDecoder decoder(pieces, 0);
  for (;;) {
    const auto pending = decoder.pending();
    outcome.output.insert(outcome.output.end(), pending.begin(), pending.end());
    decoder.take(pending.size());
    if (outcome.output.size() >= rawOutputLimit) {
      outcome.verdict = "limit";
      outcome.output.resize(rawOutputLimit);
      return outcome;
    }
    const InflateStop& stop = decoder.stop();
    if (stop.kind == InflateStop::Kind::none) {
      decoder.decode(decoder.produced() + (1 << 20));
      continue;
    }
    if (stop.kind == InflateStop::Kind::end) {
      outcome.verdict = "end";
      outcome.endByte = stop.inputBytes;
    } else if (stop.kind == InflateStop::Kind::truncated) {
      outcome.verdict = "truncated";
    } else {
      outcome.verdict = stop.message;
    }
    return outcome;
  }
}

// Empty when both agree, else what differs.
inline std::string compareRaw(const RawOutcome& zlib, const RawOutcome& ours) {
  if (zlib.verdict != ours.verdict)
    return "verdict: zlib " + zlib.verdict + ", ours " + ours.verdict;
  if (zlib.output.size() != ours.output.size()) {
    return "output size: zlib " + std::to_string(zlib.output.size()) + ", ours " +
           std::to_string(ours.output.size());
  }
  if (zlib.output != ours.output) return "output bytes differ";
  if (zlib.endByte != ours.endByte) {
    return "end: zlib " + std::to_string(zlib.endByte) + ", ours " + std::to_string(ours.endByte);
  }
  return {};
}

// zlib's raw inflate a piece of the image per call, as the decoder used it before.
class ZlibRowReader {
 public:
  ZlibRowReader() = default;
  ZlibRowReader(const ZlibRowReader&) = delete;
  ZlibRowReader& operator=(const ZlibRowReader&) = delete;
  ~ZlibRowReader() {
    if (ready_) inflateEnd(&z_);
  }

  std::string open(const Pieces& chunks) {
    chunks_ = &chunks;
    std::uint8_t cmf = 0;
    std::uint8_t flg = 0;
    if (!takeByte(cmf) || !takeByte(flg)) return "IDAT data ends inside the zlib header";
    if ((cmf * 256U + flg) % 31U != 0) return "bad zlib header check";
    if ((cmf & 0x0f) != 8)
      return "zlib compression method " + std::to_string(cmf & 0x0f) + " not supported";
    if ((cmf >> 4) > 7) return "bad zlib window size " + std::to_string(cmf >> 4);
    if ((flg & 0x20) != 0) return "zlib preset dictionary not allowed";
    if (inflateInit2(&z_, -15) != Z_OK) return "inflateInit2 failed";
    ready_ = true;
    return {};
  }

  std::string read(std::span<std::uint8_t> out) {
    if (out.empty()) return {};
    if (ended_) return "IDAT data ends early";
    z_.next_out = out.data();
    z_.avail_out = static_cast<uInt>(out.size());
    while (z_.avail_out > 0) {
      if (!refill()) return "IDAT data ends early";
      const int code = inflate(&z_, Z_NO_FLUSH);
      if (code == Z_STREAM_END) {
        ended_ = true;
        if (z_.avail_out > 0) return "IDAT data ends early";
      } else if (code != Z_OK && !(code == Z_BUF_ERROR && z_.avail_in == 0)) {
        return failure();
      }
    }
    adler_ = adler32(adler_, out.data(), static_cast<uInt>(out.size()));
    return {};
  }

  std::string close() {
    std::uint8_t extra = 0;
    while (!ended_) {
      if (!refill()) return "compressed data not terminated";
      z_.next_out = &extra;
      z_.avail_out = 1;
      const int code = inflate(&z_, Z_NO_FLUSH);
      if (z_.avail_out == 0) return "more image data than the image holds";
      if (code == Z_STREAM_END) {
        ended_ = true;
      } else if (code != Z_OK && !(code == Z_BUF_ERROR && z_.avail_in == 0)) {
        return failure();
      }
    }
    uLong expected = 0;
    for (int i = 0; i < 4; ++i) {
      std::uint8_t byte = 0;
      if (!takeByte(byte)) return "missing Adler-32 checksum";
      expected = (expected << 8) | byte;
    }
    if (expected != adler_) return "bad Adler-32 checksum";
    if (refill()) return "data after the end of the compressed stream";
    return {};
  }

 private:
  bool refill() {
    while (z_.avail_in == 0) {
      if (next_ == chunks_->size()) return false;
      const auto chunk = (*chunks_)[next_++];
      z_.next_in = const_cast<Bytef*>(chunk.data());
      z_.avail_in = static_cast<uInt>(chunk.size());
    }
    return true;
  }
  bool takeByte(std::uint8_t& byte) {
    if (!refill()) return false;
    byte = *z_.next_in++;
    --z_.avail_in;
    return true;
  }
  std::string failure() const {
    return std::string("bad compressed data: ") + (z_.msg != nullptr ? z_.msg : "inflate failed");
  }

  z_stream z_{};
  bool ready_ = false;
  bool ended_ = false;
  const Pieces* chunks_ = nullptr;
  std::size_t next_ = 0;
  uLong adler_ = 1;
};

// Opens both, reads `reads` bytes at a time and closes; empty when every call gives the same
// verdict (and message) and every successful read the same bytes. `calls` counts the calls made.
inline std::string compareRows(const Pieces& chunks, std::span<const std::size_t> reads,
                               std::size_t* calls = nullptr) {
  ZlibRowReader zlib;
  ZlibStream ours;
  const auto message = [](const terrain::expected<void, Error>& result) {
    return result ? std::string() : result.error().message;
  };
  const auto differ = [](const std::string& what, const std::string& z, const std::string& o) {
    return what + ": zlib \"" + z + "\", ours \"" + o + "\"";
  };
  std::string expected = zlib.open(chunks);
  std::string got = message(openZlibStream(ours, chunks));
  if (expected != got) return differ("open", expected, got);
  if (!expected.empty()) return {};
  std::vector<std::uint8_t> zlibRow;
  std::vector<std::uint8_t> ourRow;
  std::uint32_t adler = 1;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (calls != nullptr) ++*calls;
    zlibRow.assign(reads[i], 0);
    ourRow.assign(reads[i], 0);
    expected = zlib.read(zlibRow);
    got = message(readZlibStream(ours, ourRow));
    if (expected != got) return differ("read " + std::to_string(i), expected, got);
    if (!expected.empty()) return {};
    if (zlibRow != ourRow) return "read " + std::to_string(i) + ": bytes differ";
    adler = updateAdler32(adler, ourRow);
  }
  if (calls != nullptr) ++*calls;
  expected = zlib.close();
  got = message(closeZlibStream(ours, adler));
  if (expected != got) return differ("close", expected, got);
  return {};
}

}  // namespace terrain::test_support
