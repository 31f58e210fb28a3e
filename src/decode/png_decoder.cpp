#include "decode/png_decoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "decode/adam7.h"
#include "decode/adler32.h"
#include "decode/png_row_convert.h"
#include "decode/png_structure.h"
#include "decode/png_unfilter.h"
#include "decode/zlib_stream.h"

namespace terrain {

using namespace detail;

namespace {

// Row buffers start at this size and double as a row's bytes arrive, so memory follows the data
// actually inflated rather than the width the header claims.
constexpr std::size_t firstRowPiece = std::size_t{1} << 16;

// Rows in flight between the inflater and the unfilterer when they run on two threads: about
// this many bytes, and at least a few rows. Each side wakes the other only every quarter of the
// ring (and before it waits itself, and at its end), so that a thread sleeps and wakes once per
// many rows rather than at every row.
constexpr std::size_t pipelineBytes = std::size_t{256} << 10;
constexpr std::uint32_t minPipelineSlots = 8;
constexpr std::uint32_t maxPipelineSlots = 256;

// Decodes the scanlines of one image or interlace pass, handing each converted row to `emit`.
// Two steps a row: inflating it (the zlib stream is one serial chain) and unfiltering, converting
// and emitting it (serial too, each row unfiltered against the one above). On a large image the
// two run on two threads at once, through a ring of rows; see decodeScanlines.
struct ScanlineDecoder {
  ZlibStream& stream;
  const RowConverter& converter;
  const PngHeader& header;
  Split split;
  std::vector<std::uint8_t> convertedRow;  // (alpha, blue) pairs
  // Adler-32 of every row inflated so far, filter bytes included, in stream order: summed on the
  // unfiltering side, which has time to spare, just before a row is unfiltered in place.
  std::uint32_t adler = 1;
};

// Inflates `size` bytes into `buffer`, growing it only as fast as the bytes come.
expected<void, Error> readRow(ZlibStream& stream, std::vector<std::uint8_t>& buffer,
                              std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const std::size_t target = std::min(size, std::max({buffer.size(), firstRowPiece, 2 * filled}));
    if (buffer.size() < target) buffer.resize(target);
    if (auto read = readZlibStream(stream, std::span(buffer.data() + filled, target - filled));
        !read) {
      return read;
    }
    filled = target;
  }
  return {};
}

// The rows of one pass between the two steps. Slot y % slots holds row y (filter byte + row
// bytes) from its inflating until row y + 1 has been unfiltered against it.
//
// Two threads: `inflated` counts rows inflated, twice, plus 1 once the inflater has ended (all
// rows, or a failure in row inflated / 2); `unfiltered` counts rows emitted, or is `abandoned`
// after an unfiltering failure. The inflater writes row y only once y + 2 <= unfiltered + slots
// (rows y - slots and y - slots + 1, the slot's last user and its reader, are done). A side
// that waits has woken the other first with its latest count, so both never sleep at once: the
// inflater waits only with the ring full, which leaves rows for the unfilterer, and the
// unfilterer only once every inflated row is done. The unfiltering step runs under
// `unfilterTurn`, a row at a time: on its own thread, or on the inflater's when the ring is full
// and that thread has not started (a busy pool) or is between rows, so neither ever waits for a
// thread that may not come. Serially, both steps run in turn through a ring of two rows.
struct RowRing {
  explicit RowRing(std::uint32_t slotCount) : slots(slotCount) {}
  std::vector<std::vector<std::uint8_t>> slots;
  std::atomic<std::uint64_t> inflated = 0;
  std::atomic<std::uint32_t> unfiltered = 0;
  std::mutex unfilterTurn;
  // Sleeping and waking, without the spinning and yielding of atomic waits, which on a loaded
  // machine hand the core to other processes again and again.
  std::mutex sleep;
  std::condition_variable progress;
  expected<void, Error> inflateResult;
  expected<void, Error> unfilterResult;  // under unfilterTurn
  static constexpr std::uint32_t abandoned = UINT32_MAX;
};

// Wakes a side that sleeps in sleepUntil. Under the mutex, so that a side between its check and
// its sleep does not miss it.
void wake(RowRing& ring) {
  { const std::lock_guard lock(ring.sleep); }
  ring.progress.notify_all();
}

// Sleeps until `counter` no longer holds `seen`.
template <typename T>
void sleepUntilChanged(RowRing& ring, const std::atomic<T>& counter, T seen) {
  std::unique_lock lock(ring.sleep);
  ring.progress.wait(lock, [&] { return counter.load(std::memory_order_acquire) != seen; });
}

// Unfilters, converts and emits row `unfiltered` (inflated already), then counts it, or marks
// the ring abandoned on failure. Run only by the holder of the unfiltering turn.
template <typename Emit>
bool unfilterNextRow(ScanlineDecoder& decoder, RowRing& ring, std::uint32_t width,
                     std::size_t bytes, Emit& emit) {
  const std::uint32_t y = ring.unfiltered.load(std::memory_order_relaxed);
  const auto slots = static_cast<std::uint32_t>(ring.slots.size());
  const auto fail = [&](Error error) {
    ring.unfilterResult = unexpected(std::move(error));
    ring.unfiltered.store(RowRing::abandoned, std::memory_order_release);
    wake(ring);
    return false;
  };
  try {
    std::vector<std::uint8_t>& current = ring.slots[y % slots];
    decoder.adler = updateAdler32(decoder.adler, std::span(current.data(), bytes + 1));
    const std::uint8_t filter = current[0];
    const std::span<std::uint8_t> row(current.data() + 1, bytes);
    // The first row of an image or pass has nothing above it (zeros, to the filters).
    const auto above =
        y == 0 ? std::span<const std::uint8_t>()
               : std::span<const std::uint8_t>(ring.slots[(y - 1) % slots].data() + 1, bytes);
    if (!unfilterRow(filter, row, above, decoder.converter.lanes)) {
      return fail(makeError("bad filter type {}", filter));
    }
    const std::size_t converted = 2 * std::size_t{width};
    if (decoder.convertedRow.size() < converted) decoder.convertedRow.resize(converted);
    convertRow(decoder.converter, row.data(), width, decoder.convertedRow.data());
    emit(y, std::span<const std::uint8_t>(decoder.convertedRow.data(), converted));
  } catch (...) {
    // Out of memory: the other side must not wait for this one; the pool rethrows.
    fail(makeError("abandoned"));
    throw;
  }
  ring.unfiltered.store(y + 1, std::memory_order_release);
  return true;
}

// Inflates row y into its slot and counts it, or marks the inflater ended on failure.
bool inflateNextRow(ScanlineDecoder& decoder, RowRing& ring, std::uint32_t y, std::size_t bytes) {
  const auto slots = static_cast<std::uint32_t>(ring.slots.size());
  const auto end = [&] {
    ring.inflated.store(2 * std::uint64_t{y} + 1, std::memory_order_release);
    wake(ring);
  };
  try {
    if (auto read = readRow(decoder.stream, ring.slots[y % slots], bytes + 1); !read) {
      ring.inflateResult = std::move(read);
      end();
      return false;
    }
  } catch (...) {
    end();
    throw;
  }
  ring.inflated.store(2 * (std::uint64_t{y} + 1), std::memory_order_release);
  return true;
}

// The unfiltering side: rows as they are inflated, until all are emitted or either side fails.
// It holds the turn a row at a time, so that when this thread is kept off its core between rows,
// the inflater can go on with the rows itself.
template <typename Emit>
void unfilterRows(ScanlineDecoder& decoder, RowRing& ring, std::uint32_t width,
                  std::uint32_t height, std::size_t bytes, Emit& emit) {
  const auto wakeEvery =
      std::max<std::uint32_t>(static_cast<std::uint32_t>(ring.slots.size()) / 4, 1);
  for (;;) {
    std::unique_lock turn(ring.unfilterTurn);
    const std::uint32_t y = ring.unfiltered.load(std::memory_order_relaxed);
    if (y == height || y == RowRing::abandoned) break;
    const std::uint64_t inflated = ring.inflated.load(std::memory_order_acquire);
    if (y >= inflated / 2) {
      if (inflated % 2 == 1) break;  // the inflater ended before this row
      turn.unlock();
      wake(ring);
      sleepUntilChanged(ring, ring.inflated, inflated);
      continue;
    }
    if (!unfilterNextRow(decoder, ring, width, bytes, emit)) break;
    turn.unlock();
    if ((y + 1) % wakeEvery == 0) wake(ring);
  }
  wake(ring);
}

// The inflating side; when the ring is full and the unfiltering side is not running, it takes
// that side's turn for one row.
template <typename Emit>
void inflateRows(ScanlineDecoder& decoder, RowRing& ring, std::uint32_t width, std::uint32_t height,
                 std::size_t bytes, Emit& emit) {
  const auto slots = static_cast<std::uint32_t>(ring.slots.size());
  const std::uint32_t wakeEvery = std::max<std::uint32_t>(slots / 4, 1);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (;;) {
      const std::uint32_t unfiltered = ring.unfiltered.load(std::memory_order_acquire);
      if (unfiltered == RowRing::abandoned) return;
      if (y + 2 <= unfiltered + slots) break;
      if (ring.unfilterTurn.try_lock()) {
        const std::lock_guard turn(ring.unfilterTurn, std::adopt_lock);
        // The count read above may be stale: the other side can have done many rows since, up to
        // every inflated one. Under the turn it is current; a ring still full means its next row
        // is inflated.
        const std::uint32_t now = ring.unfiltered.load(std::memory_order_relaxed);
        if (now == RowRing::abandoned) return;
        if (y + 2 <= now + slots) continue;
        if (!unfilterNextRow(decoder, ring, width, bytes, emit)) return;
      } else {
        wake(ring);
        sleepUntilChanged(ring, ring.unfiltered, unfiltered);
      }
    }
    if (!inflateNextRow(decoder, ring, y, bytes)) return;
    if ((y + 1) % wakeEvery == 0) wake(ring);
  }
  ring.inflated.store(2 * std::uint64_t{height} + 1, std::memory_order_release);
  wake(ring);
}

// Serially, or on two threads through the ring when the pass is large enough to split (and its
// split allows two bands): the inflater as one band, the unfiltering as the other. Either way
// rows are inflated with the same calls (the zlib stream's messages depend on them) and
// unfiltered and emitted in order, and the first failure in row order is the result: an
// unfiltering failure in row y can only be seen once rows up to y inflated, so it comes before
// any inflating failure the other side met later.
template <typename Emit>
expected<void, Error> decodeScanlines(ScanlineDecoder& decoder, std::uint32_t width,
                                      std::uint32_t height, Emit&& emit) {
  const auto bytes = static_cast<std::size_t>(rowBytes(decoder.header, width));
  const std::int64_t filtered = static_cast<std::int64_t>(bytes + 1) * height;
  if (splitBands(decoder.split, filtered, 1) < 2) {
    // The same two steps, one after the other, through a ring of two rows.
    RowRing ring(2);
    for (std::uint32_t y = 0; y < height; ++y) {
      if (!inflateNextRow(decoder, ring, y, bytes)) return ring.inflateResult;
      if (!unfilterNextRow(decoder, ring, width, bytes, emit)) return ring.unfilterResult;
    }
    return {};
  }
  RowRing ring(static_cast<std::uint32_t>(
      std::clamp<std::size_t>(pipelineBytes / (bytes + 1), minPipelineSlots, maxPipelineSlots)));
  runBoth(
      poolOf(decoder.split), [&] { inflateRows(decoder, ring, width, height, bytes, emit); },
      [&] { unfilterRows(decoder, ring, width, height, bytes, emit); });
  if (!ring.unfilterResult) return ring.unfilterResult;
  return ring.inflateResult;
}

expected<void, Error> decodeNonInterlaced(ScanlineDecoder& decoder, const PngHeader& header,
                                          const PngRowSink& onRow) {
  return decodeScanlines(decoder, header.width, header.height, onRow);
}

// Passes 1 to 6 only touch even rows and pass 7 fills whole odd rows. The converted rows of passes
// 1 to 6 are kept as they come, pass by pass, and each even row is assembled from them just before
// the pass-7 row below it is emitted, keeping rows top to bottom.
expected<void, Error> decodeInterlaced(ScanlineDecoder& decoder, const PngHeader& header,
                                       const PngRowSink& onRow) {
  constexpr std::size_t lastPass = adam7Passes.size() - 1;
  std::array<std::vector<std::uint8_t>, lastPass> passRows;
  std::array<std::uint32_t, lastPass> passWidth{};
  for (std::size_t p = 0; p < lastPass; ++p) {
    const ScanlineRun run = adam7PassRun(header, adam7Passes[p]);
    passWidth[p] = run.width;
    if (run.width == 0 || run.height == 0) continue;
    auto done =
        decodeScanlines(decoder, run.width, run.height,
                        [&](std::uint32_t, std::span<const std::uint8_t> alphaBlue) {
                          passRows[p].insert(passRows[p].end(), alphaBlue.begin(), alphaBlue.end());
                        });
    if (!done) return done;
  }

  std::vector<std::uint8_t> evenRow;
  const auto emitEvenRow = [&](std::uint32_t y) {
    evenRow.resize(2 * std::size_t{header.width});
    for (std::size_t p = 0; p < lastPass; ++p) {
      const Adam7Pass& pass = adam7Passes[p];
      if (passWidth[p] == 0 || y < pass.yStart || (y - pass.yStart) % pass.yStep != 0) continue;
      const std::size_t r = (y - pass.yStart) / pass.yStep;
      const std::uint8_t* source = passRows[p].data() + 2 * std::size_t{passWidth[p]} * r;
      for (std::size_t i = 0; i < passWidth[p]; ++i) {
        const std::size_t x = pass.xStart + i * pass.xStep;
        evenRow[2 * x] = source[2 * i];
        evenRow[2 * x + 1] = source[2 * i + 1];
      }
    }
    onRow(y, evenRow);
  };
  const ScanlineRun oddRows = adam7PassRun(header, adam7Passes[lastPass]);
  auto done = decodeScanlines(decoder, oddRows.width, oddRows.height,
                              [&](std::uint32_t r, std::span<const std::uint8_t> alphaBlue) {
                                emitEvenRow(2 * r);
                                onRow(2 * r + 1, alphaBlue);
                              });
  if (!done) return done;
  if (header.height % 2 == 1) emitEvenRow(header.height - 1);
  return {};
}

}  // namespace

expected<PngHeader, Error> decodePng(std::span<const std::uint8_t> png, const PngRowSink& onRow,
                                     Split split) {
  auto structure = readPngStructure(png);
  if (!structure) return unexpected(structure.error());
  const PngHeader& header = structure->header;

  std::uint64_t filtered = 0;
  if (!filteredImageBytes(header, filtered) ||
      filtered > maxInflatedBytes(structure->imageDataBytes)) {
    return unexpected(
        makeError("IDAT data too short for a {}x{} image", header.width, header.height));
  }

  ZlibStream stream;
  if (auto opened = openZlibStream(stream, structure->imageData); !opened) {
    return unexpected(opened.error());
  }
  const RowConverter converter = makeRowConverter(*structure);
  ScanlineDecoder decoder{stream, converter, header, split, {}, 1};
  auto decoded = header.interlaced ? decodeInterlaced(decoder, header, onRow)
                                   : decodeNonInterlaced(decoder, header, onRow);
  if (!decoded) return unexpected(decoded.error());
  if (auto closed = closeZlibStream(stream, decoder.adler); !closed)
    return unexpected(closed.error());
  return header;
}

}  // namespace terrain
