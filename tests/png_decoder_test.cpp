#include "decode/png_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "support/band_splits.h"
#include "support/png_encoder.h"
#include "support/scratch_files.h"

// Our operator new is malloc and our operator delete is free, as a pair; once inlined, g++ at -O2
// cannot see that they belong together and warns about every `new` in the file.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

using namespace terrain;
using namespace terrain::detail;

// The largest single heap request while tracking is on, to show that forged sizes allocate
// nothing in proportion to the size they declare.
namespace {
std::atomic<bool> trackAllocations{false};
std::atomic<std::size_t> largestAllocation{0};
}  // namespace

void* operator new(std::size_t size) {
  if (trackAllocations.load(std::memory_order_relaxed)) {
    std::size_t seen = largestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
    }
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

namespace fs = std::filesystem;

const fs::path corpusDir = fs::path(TERRAIN_TEST_DATA_DIR) / "png-contract";

std::vector<std::string> readLines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string hexRow(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

struct Decoded {
  terrain::expected<PngHeader, Error> result;
  std::vector<std::uint32_t> rowOrder;
  std::vector<std::string> alphaRows;  // hex, as in the .expect files
  std::vector<std::string> blueRows;
  bool rowLengthsMatch = true;
};

Decoded decodeToHex(std::span<const std::uint8_t> png, Split split = {}) {
  Decoded out;
  std::vector<std::uint8_t> alpha;
  std::vector<std::uint8_t> blue;
  std::size_t expectedPairs = 0;
  if (auto header = readPngHeader(png)) expectedPairs = 2 * std::size_t{header->width};
  out.result = decodePng(
      png,
      [&](std::uint32_t y, std::span<const std::uint8_t> pairs) {
        out.rowOrder.push_back(y);
        out.rowLengthsMatch = out.rowLengthsMatch && pairs.size() == expectedPairs;
        alpha.clear();
        blue.clear();
        for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
          alpha.push_back(pairs[i]);
          blue.push_back(pairs[i + 1]);
        }
        out.alphaRows.push_back(hexRow(alpha));
        out.blueRows.push_back(hexRow(blue));
      },
      split);
  return out;
}

std::vector<std::uint32_t> topToBottom(std::uint32_t height) {
  std::vector<std::uint32_t> rows(height);
  for (std::uint32_t y = 0; y < height; ++y) rows[y] = y;
  return rows;
}

std::vector<std::string> corpusNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(corpusDir)) {
    if (entry.path().extension() == ".png") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class PngContract : public testing::TestWithParam<std::string> {};

TEST_P(PngContract, MatchesExpectation) {
  const auto png = test_support::readFileBytes(corpusDir / (GetParam() + ".png"));
  const auto expect = readLines(corpusDir / (GetParam() + ".expect"));
  ASSERT_FALSE(expect.empty());
  const Decoded decoded = decodeToHex(png, Split{.pool = nullptr, .bands = 1});

  // Inflating on one thread while another unfilters gives the same rows and the same error, on
  // pools of every size (with no free worker, one side takes the other's turns).
  for (const test_support::NamedSplit& s : test_support::bandSplits(2)) {
    if (s.split.bands == 1) continue;
    SCOPED_TRACE(s.name);
    const Decoded split = decodeToHex(png, s.split);
    ASSERT_EQ(split.result.has_value(), decoded.result.has_value());
    if (!decoded.result) {
      EXPECT_EQ(split.result.error().message, decoded.result.error().message);
    }
    EXPECT_EQ(split.rowOrder, decoded.rowOrder);
    EXPECT_EQ(split.alphaRows, decoded.alphaRows);
    EXPECT_EQ(split.blueRows, decoded.blueRows);
  }

  if (expect[0] == "error") {
    EXPECT_FALSE(decoded.result.has_value()) << "decoded a file that must be rejected";
    return;
  }
  if (expect[0] == "either") {
    // Must not crash; pixels, when given, come at the header's size.
    if (decoded.result) {
      EXPECT_TRUE(decoded.rowLengthsMatch);
      EXPECT_EQ(decoded.rowOrder, topToBottom(decoded.result->height));
    } else {
      EXPECT_FALSE(decoded.result.error().message.empty());
    }
    return;
  }

  unsigned width = 0;
  unsigned height = 0;
  ASSERT_EQ(std::sscanf(expect[0].c_str(), "decode %u %u", &width, &height), 2) << expect[0];
  ASSERT_TRUE(decoded.result.has_value()) << decoded.result.error().message;
  EXPECT_EQ(decoded.result->width, width);
  EXPECT_EQ(decoded.result->height, height);
  auto header = readPngHeader(png);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->width, width);
  EXPECT_EQ(header->height, height);

  ASSERT_EQ(expect.size(), 1 + 2 * std::size_t{height});
  ASSERT_EQ(decoded.rowOrder, topToBottom(height)) << "each row once, top to bottom";
  EXPECT_TRUE(decoded.rowLengthsMatch);
  for (std::size_t y = 0; y < height; ++y) {
    EXPECT_EQ(decoded.alphaRows[y], expect[1 + y]) << "alpha row " << y;
    EXPECT_EQ(decoded.blueRows[y], expect[1 + height + y]) << "blue row " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, PngContract, testing::ValuesIn(corpusNames()),
                         [](const testing::TestParamInfo<std::string>& param) {
                           std::string name = param.param;
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                               '_');
                           return name;
                         });

TEST(PngCorpus, IsPresent) {
  EXPECT_GT(corpusNames().size(), 100U);
}

// Forged sizes with a few bytes of data: fail without allocating anywhere near the declared size.
TEST(PngDecoder, HugeDeclaredSizeFailsWithoutLargeAllocation) {
  std::vector<std::string> huge;
  for (const auto& name : corpusNames()) {
    if (name.starts_with("huge_") && readLines(corpusDir / (name + ".expect"))[0] == "error") {
      huge.push_back(name);
    }
  }
  ASSERT_FALSE(huge.empty());
  for (const auto& name : huge) {
    const auto png = test_support::readFileBytes(corpusDir / (name + ".png"));
    largestAllocation = 0;
    trackAllocations = true;
    const auto result = decodePng(png, [](std::uint32_t, std::span<const std::uint8_t>) {});
    trackAllocations = false;
    EXPECT_FALSE(result.has_value()) << name;
    EXPECT_LT(largestAllocation.load(), std::size_t{1} << 20) << name;
  }
}

// A header 2^31 - 1 pixels wide with enough IDAT bytes to pass the size bound, whose zlib stream
// holds only 1 MiB of the row: buffers grow with what inflates, never to the declared row.
TEST(PngDecoder, RowBuffersGrowOnlyWithInflatedData) {
  namespace support = terrain::test_support;
  std::vector<std::uint8_t> png(support::pngSignature.begin(), support::pngSignature.end());
  support::appendChunk(
      png, "IHDR",
      support::ihdrData({.width = 0x7fffffff, .height = 1, .bitDepth = 8, .colourType = 0}));
  std::vector<std::uint8_t> idat =
      support::zlibCompress(std::vector<std::uint8_t>(std::size_t{1} << 20, 0), 9);
  // Padding so that the declared 2 GiB row is within what this much data could inflate to.
  idat.resize((std::size_t{0x7fffffff} / 1000) + 1);
  support::appendChunk(png, "IDAT", idat);
  support::appendChunk(png, "IEND", {});

  largestAllocation = 0;
  trackAllocations = true;
  const auto result = decodePng(png, [](std::uint32_t, std::span<const std::uint8_t>) {});
  trackAllocations = false;
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "IDAT data ends early");
  EXPECT_LT(largestAllocation.load(), std::size_t{8} << 20);
}

// Whatever follows IEND is never looked at, not even a broken chunk.
TEST(PngDecoder, IgnoresBytesAfterIend) {
  for (const char* name : {"adam7_rgba8_9x9", "pngsuite-basn2c16", "pngsuite-basn3p04"}) {
    const auto png = test_support::readFileBytes(corpusDir / (std::string(name) + ".png"));
    ASSERT_FALSE(png.empty()) << name;
    auto padded = png;
    const std::uint8_t junk[] = {0xff, 0xff, 0xff, 0xff, 'I', 'D', 'A', 'T', 1, 2, 3};
    padded.insert(padded.end(), std::begin(junk), std::end(junk));
    const Decoded plain = decodeToHex(png);
    const Decoded withJunk = decodeToHex(padded);
    ASSERT_TRUE(withJunk.result.has_value()) << name << ": " << withJunk.result.error().message;
    EXPECT_EQ(withJunk.blueRows, plain.blueRows) << name;
    EXPECT_EQ(withJunk.alphaRows, plain.alphaRows) << name;
  }
}

TEST(PngDecoder, ErrorsNameTheProblem) {
  const auto crc = decodeToHex(test_support::readFileBytes(corpusDir / "crc_trns.png"));
  ASSERT_FALSE(crc.result.has_value());
  EXPECT_EQ(crc.result.error().message, "bad CRC in chunk tRNS");
  const auto notPng = decodeToHex(test_support::readFileBytes(corpusDir / "not_png.png"));
  ASSERT_FALSE(notPng.result.has_value());
  EXPECT_EQ(notPng.result.error().message, "not a PNG file");
  const auto header = readPngHeader(test_support::readFileBytes(corpusDir / "ihdr_rgb_depth4.png"));
  ASSERT_FALSE(header.has_value());
  EXPECT_EQ(header.error().message, "bad IHDR: bit depth 4 not allowed for colour type 2");
}

}  // namespace
