/*
 * Compresses bytes with zlib and passes the result to a sink. Input goes through add, any number
 * of times, then finish once; both drive deflateAll, which collects output in pending_ and sends
 * on full pieces. The first failure of zlib or the sink clears ok_, and later calls then do
 * nothing but return false.
 */
#include "support/zlib_compressor.h"

#include <algorithm>

#include "core/invariant.h"

namespace terrain::test_support {

namespace {

constexpr std::size_t outputStep = std::size_t{1} << 16;

}  // namespace

ZlibCompressor::ZlibCompressor(ByteSink sink, const DeflateSettings& settings,
                               std::size_t pieceBytes)
    : sink_(std::move(sink)), pieceBytes_(pieceBytes) {
  ok_ = pieceBytes_ > 0 && deflateInit2(&stream_, settings.level, Z_DEFLATED, 15, settings.memLevel,
                                        settings.strategy) == Z_OK;
}

ZlibCompressor::~ZlibCompressor() {
  deflateEnd(&stream_);
}

// Runs deflate until the input is used up or, with Z_FINISH, until the stream has ended. A
// completely filled output step means zlib may hold more, so the loop goes round again even with
// no input left.
bool ZlibCompressor::deflateAll(int flush) {
  int status = Z_OK;
  do {
    const std::size_t used = pending_.size();
    pending_.resize(used + outputStep);
    stream_.next_out = pending_.data() + used;
    stream_.avail_out = static_cast<uInt>(outputStep);
    status = deflate(&stream_, flush);
    pending_.resize(pending_.size() - stream_.avail_out);
    if (status == Z_STREAM_ERROR) return ok_ = false;
    std::size_t sent = 0;
    // With pieces of 1000 bytes and 2500 pending, two pieces go out and 500 bytes stay for the
    // next call.
    for (; ok_ && pending_.size() - sent >= pieceBytes_; sent += pieceBytes_) {
      ok_ = sink_(std::span(pending_).subspan(sent, pieceBytes_));
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(sent));
  } while (ok_ && status != Z_STREAM_END &&
           (stream_.avail_in != 0 || stream_.avail_out == 0 || flush == Z_FINISH));
  return ok_;
}

bool ZlibCompressor::add(std::span<const std::uint8_t> data) {
  // In pieces: zlib takes at most 4 GiB - 1 bytes a call.
  constexpr std::size_t most = std::size_t{1} << 30;
  for (std::size_t at = 0; ok_ && at < data.size(); at += most) {
    const std::size_t n = std::min(most, data.size() - at);
    stream_.next_in = const_cast<Bytef*>(data.data() + at);  // zlib only reads it
    stream_.avail_in = static_cast<uInt>(n);
    deflateAll(Z_NO_FLUSH);
  }
  return ok_;
}

bool ZlibCompressor::finish() {
  if (ok_ && deflateAll(Z_FINISH) && !pending_.empty()) ok_ = sink_(pending_);
  pending_.clear();
  return ok_;
}

std::vector<std::uint8_t> zlibCompress(std::span<const std::uint8_t> data, int level) {
  std::vector<std::uint8_t> out;
  ZlibCompressor compressor(appendTo(out), {.level = level});
  const bool done = compressor.add(data) && compressor.finish();
  requireInvariant(done, "zlib compresses into memory");
  return out;
}

}  // namespace terrain::test_support
