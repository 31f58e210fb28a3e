/*
 * Checks two blue-times-alpha helpers against the plain formula, the 8-bit one for each possible
 * pair and the 16-bit one on samples around byte and range edges.
 */
#include "decode/png_premultiply.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace terrain;
using namespace terrain::detail;

namespace {

// The 8-bit shortcut against the formula on the widened samples, for every (blue, alpha) pair.
TEST(PngPremultiply, EightBitFormMatchesFormulaForAllPairs) {
  int mismatches = 0;
  std::string first;
  for (std::uint64_t blue = 0; blue < 256; ++blue) {
    for (std::uint64_t alpha = 0; alpha < 256; ++alpha) {
      // 257 spreads an 8-bit sample over 16 bits, 255 becoming 65535; 64-bit operands keep the
      // product from wrapping.
      const auto expected = static_cast<std::uint8_t>((blue * 257 * (alpha * 257) / 65535) >> 8);
      const auto got =
          premultipliedBlue8(static_cast<std::uint32_t>(blue), static_cast<std::uint32_t>(alpha));
      // The count rises only on a mismatch, so the text keeps the first bad pair and one
      // expectation covers the whole loop.
      if (got != expected && mismatches++ == 0) {
        first = "blue " + std::to_string(blue) + " alpha " + std::to_string(alpha) + ": got " +
                std::to_string(got) + ", want " + std::to_string(expected);
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << "first: " << first;
}

// Products near 2^32 would show an overflow in the 32-bit form.
TEST(PngPremultiply, SixteenBitFormMatchesFormula) {
  const std::uint32_t samples[] = {0,      1,      255,    256,    257,    0x6a00,
                                   0x6aff, 0x7fff, 0x8000, 0xff00, 0xfffe, 0xffff};
  for (std::uint32_t blue : samples) {
    for (std::uint32_t alpha : samples) {
      const long double exact = static_cast<long double>(blue) * alpha / 65535.0L;
      const auto expected = static_cast<std::uint8_t>(static_cast<std::uint64_t>(exact) >> 8);
      EXPECT_EQ(premultipliedBlue16(blue, alpha), expected) << blue << " " << alpha;
    }
  }
  // Truncation shows at the edge: 65535 * 256 / 65535 is 256, high byte 1, while 65534 * 256 /
  // 65535 falls just below 256 and gives 0.
  EXPECT_EQ(premultipliedBlue16(0xffff, 0x8000), 0x80);
  EXPECT_EQ(premultipliedBlue16(0x6aff, 0xffff), 0x6a);
  EXPECT_EQ(premultipliedBlue16(0xffff, 0x0100), 0x01);
  EXPECT_EQ(premultipliedBlue16(0xfffe, 0x0100), 0x00);
}

}  // namespace
