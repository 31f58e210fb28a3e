// Inflating the image data of the 25 shipped maps a row at a time, as the decoder does: zlib's raw
// inflate with zlib's adler32 (how the decoder inflated before) against the decoder's own zlib
// stream, each the minimum CPU time of several rounds. Then the Adler-32 checksum alone, and the
// worst case for an inflater, noise compressed by zlib at level 1, the same two ways.
// Usage: inflate_maps [rounds] (default 11), from the repository root.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "decode/adler32.h"
#include "decode/png_structure.h"
#include "decode/zlib_stream.h"
#include "driver/batch.h"
#include "support/inflate_comparison.h"
#include "synthetic_png.h"

using namespace terrain;
using namespace terrain::detail;

namespace {

// One PNG ready for timing: parsing and row sizing happen once in load, so the timed loops only
// inflate. Anything in chunks that refers to the file's bytes relies on png staying alive beside
// it.
struct Image {
  std::vector<std::uint8_t> png;
  test_support::Pieces chunks;
  std::vector<std::size_t> rows;  // bytes of each filtered row, in stream order
};

// CPU time of the whole process rather than wall time, so waiting for a busy core is not counted.
// Only the difference of two readings means anything.
double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

Image load(std::vector<std::uint8_t> png) {
  Image image;
  image.png = std::move(png);
  // Parsed from image.png after the move, not from the parameter, so that views into the bytes
  // refer to the buffer the Image keeps. Moving the Image later keeps that buffer in place.
  auto structure = readPngStructure(image.png);
  if (!structure) {
    std::fprintf(stderr, "inflate_maps: %s\n", structure.error().message.c_str());
    std::exit(1);
  }
  const PngHeader& header = structure->header;
  for (const ScanlineRun& run : scanlineRuns(header)) {
    // One entry per row, not per run, since runs may differ in width. The extra byte is the filter
    // type that precedes each PNG row: an 8-bit RGBA image 2000 pixels wide gives 2000 * 4 + 1 =
    // 8001.
    image.rows.insert(image.rows.end(), run.height,
                      static_cast<std::size_t>(rowBytes(header, run.width) + 1));
  }
  image.chunks.assign(structure->imageData.begin(), structure->imageData.end());
  return image;
}

// Every row of every image, zlib's way; returns the bytes inflated.
std::size_t inflateWithZlib(const std::vector<Image>& images, std::vector<std::uint8_t>& row) {
  std::size_t total = 0;
  for (const Image& image : images) {
    test_support::ZlibRowReader reader;
    bool ok = reader.open(image.chunks).empty();
    for (std::size_t i = 0; ok && i < image.rows.size(); ++i) {
      ok = reader.read(std::span(row.data(), image.rows[i])).empty();
      total += image.rows[i];
    }
    // A failed image ends the program, because a time for partly inflated data would not be
    // comparable.
    if (!ok || !reader.close().empty()) std::exit(1);
  }
  return total;
}

std::size_t inflateWithDecoder(const std::vector<Image>& images, std::vector<std::uint8_t>& row) {
  std::size_t total = 0;
  for (const Image& image : images) {
    ZlibStream stream;
    // 1 is the Adler-32 of no bytes, the value a running sum starts from.
    std::uint32_t adler = 1;
    bool ok = openZlibStream(stream, image.chunks).has_value();
    for (std::size_t i = 0; ok && i < image.rows.size(); ++i) {
      const std::span bytes(row.data(), image.rows[i]);
      ok = readZlibStream(stream, bytes).has_value();
      // Summed before the next read, which overwrites the same buffer.
      adler = updateAdler32(adler, bytes);
      total += image.rows[i];
    }
    if (!ok || !closeZlibStream(stream, adler)) std::exit(1);
  }
  return total;
}

// Both ways run in turn within each round, so a slow change in the machine's speed touches both.
// The minimum keeps the round least disturbed by other work.
void compare(const char* name, const std::vector<Image>& images, int rounds) {
  std::size_t widest = 0;
  for (const Image& image : images) {
    for (std::size_t bytes : image.rows) widest = std::max(widest, bytes);
  }
  // Every row is inflated to the start of this one buffer, so it must hold the widest.
  std::vector<std::uint8_t> row(widest);
  double zlibBest = 1e9;
  double oursBest = 1e9;
  std::size_t bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    double start = cpuSeconds();
    bytes = inflateWithZlib(images, row);
    zlibBest = std::min(zlibBest, cpuSeconds() - start);
    start = cpuSeconds();
    inflateWithDecoder(images, row);
    oursBest = std::min(oursBest, cpuSeconds() - start);
  }
  // Zlib's time over the decoder's: 100 ms against 50 ms prints 2.00, and below 1 the decoder is
  // slower.
  std::printf("%-32s %8.1f MB  zlib %8.1f ms  decoder %8.1f ms  speed-up %.2f x\n", name,
              static_cast<double>(bytes) / 1e6, zlibBest * 1e3, oursBest * 1e3,
              zlibBest / oursBest);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 11;
  std::vector<Image> shipped;
  for (const auto& name : ::maps) {
    auto bytes = readWholeFile("resources/maps/" + std::string(name) + ".png");
    if (!bytes) {
      std::fprintf(stderr, "inflate_maps: %s\n", bytes.error().message.c_str());
      return 1;
    }
    shipped.push_back(load(std::move(*bytes)));
  }
  std::printf("CPU time, minimum of %d rounds\n", rounds);
  compare("25 shipped maps", shipped, rounds);
  {
    // The checksum alone, over 32 MiB.
    std::vector<std::uint8_t> data(std::size_t{32} << 20);
    std::uint32_t state = 7;
    // The fixed seed gives the same bytes in every run. The top byte is taken because the low bits
    // of such a generator repeat after short periods.
    for (auto& b : data)
      b = static_cast<std::uint8_t>((state = state * 1664525U + 1013904223U) >> 24);
    double zlibBest = 1e9;
    double oursBest = 1e9;
    std::uint32_t zlibSum = 0;
    std::uint32_t ourSum = 0;
    for (int round = 0; round < rounds; ++round) {
      double start = cpuSeconds();
      zlibSum = static_cast<std::uint32_t>(adler32(1, data.data(), static_cast<uInt>(data.size())));
      zlibBest = std::min(zlibBest, cpuSeconds() - start);
      start = cpuSeconds();
      ourSum = updateAdler32(1, data);
      oursBest = std::min(oursBest, cpuSeconds() - start);
    }
    // Speeds are compared only if both sums agree; using the results also keeps the calls from
    // being optimised away.
    if (zlibSum != ourSum) return 1;
    std::printf("%-32s %8.1f MB  zlib %8.1f ms  decoder %8.1f ms  speed-up %.2f x\n",
                "Adler-32 alone", static_cast<double>(data.size()) / 1e6, zlibBest * 1e3,
                oursBest * 1e3, zlibBest / oursBest);
  }
  // A fresh vector for each level count, so each printed line times a single image.
  for (unsigned levels : {256U, 64U, 16U}) {
    std::vector<Image> noise;
    noise.push_back(load(synthetic::noisePng(2000, 2000, levels)));
    compare(("noise, " + std::to_string(levels) + " levels, zlib level 1").c_str(), noise, rounds);
  }
  return 0;
}
