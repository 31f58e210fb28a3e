// The fixed reference for bench/run_batch.sh: the image data of every shipped map inflated with
// zlib's uncompress and nothing else, one thread per map. No change of ours can move it, so the
// batch's time is reported as a multiple of it. The files are read and their image-data chunks
// joined before the clock starts; only the inflation is timed. Prints the wall time, the sizes and
// the number of source pixels; the CPU time too (user and system, all threads), which a busy
// machine disturbs less than the wall time.
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/file_io.h"
#include "decode/png_header.h"
#include "driver/batch.h"
#include "support/png_chunks.h"

using namespace terrain;

namespace {

// A PNG's compressed image data and the exact size it inflates to (the filtered rows of every
// interlace pass, each with its filter byte).
struct ImageData {
  std::vector<std::uint8_t> compressed;
  std::uint64_t inflatedSize = 0;
  std::uint64_t pixels = 0;
};

// The header through the decoder's own reader; the image data by a minimal chunk walk that trusts
// the files (they are the shipped maps) and checks no checksum.
bool extract(const std::vector<std::uint8_t>& file, ImageData& out) {
  const auto header = readPngHeader(file);
  if (!header || !detail::filteredImageBytes(*header, out.inflatedSize)) return false;
  out.pixels = std::uint64_t{header->width} * header->height;
  for (const test_support::ChunkView& chunk : test_support::chunksOf(file)) {
    if (chunk.type == "IDAT") {
      out.compressed.insert(out.compressed.end(), chunk.data.begin(), chunk.data.end());
    } else if (chunk.type == "IEND") {
      break;
    }
  }
  return !out.compressed.empty();
}

}  // namespace

int main() {
  std::vector<ImageData> images(maps.size());
  for (std::size_t i = 0; i < maps.size(); ++i) {
    const std::string path = "resources/maps/" + std::string(maps[i]) + ".png";
    auto bytes = readWholeFile(path);
    if (!bytes || !extract(*bytes, images[i])) {
      std::fprintf(stderr, "%s: cannot read its image data\n", path.c_str());
      return 1;
    }
  }

  // Output buffers are allocated and touched before the clock starts too: the first touch of fresh
  // memory costs the kernel more than the inflation on some machines, and is not zlib's work.
  std::vector<std::vector<std::uint8_t>> outputs(maps.size());
  for (std::size_t i = 0; i < maps.size(); ++i) outputs[i].resize(images[i].inflatedSize);

  std::vector<int> failed(maps.size());
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < maps.size(); ++i) {
      threads.emplace_back([i, &images, &outputs, &failed] {
        const ImageData& image = images[i];
        uLongf size = static_cast<uLongf>(image.inflatedSize);
        const int status = uncompress(outputs[i].data(), &size, image.compressed.data(),
                                      static_cast<uLong>(image.compressed.size()));
        failed[i] = status != Z_OK || size != image.inflatedSize;
      });
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::getrusage(RUSAGE_SELF, &after);
  auto cpu = [](const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
  };

  std::uint64_t compressed = 0, inflated = 0, pixels = 0;
  for (std::size_t i = 0; i < maps.size(); ++i) {
    if (failed[i]) {
      std::fprintf(stderr, "%s: uncompress failed\n", std::string(maps[i]).c_str());
      return 1;
    }
    compressed += images[i].compressed.size();
    inflated += images[i].inflatedSize;
    pixels += images[i].pixels;
  }
  std::printf(
      "zlib_seconds %.4f\nzlib_cpu_seconds %.4f\ncompressed_bytes %llu\ninflated_bytes "
      "%llu\npixels %llu\n",
      seconds, cpu(after) - cpu(before), static_cast<unsigned long long>(compressed),
      static_cast<unsigned long long>(inflated), static_cast<unsigned long long>(pixels));
  return 0;
}
