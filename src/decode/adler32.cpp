#include "decode/adler32.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace terrain::detail {

namespace {

constexpr std::uint32_t modulus = 65521;
// The most bytes after which the sums, started below the modulus, still fit in 32 bits.
constexpr std::size_t maxRun = 5552;

#if defined(__SSE2__)
// 16 bytes at a time: s1 gains each block's byte sum; s2 gains 16 times the s1 of every block
// before it in the run plus each byte weighted by its distance from the block's end (16 to 1).
void addBlocks(std::uint32_t& s1, std::uint32_t& s2, const std::uint8_t* p, std::size_t blocks) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  __m128i sum = zero;        // byte sums, in the two 64-bit halves
  __m128i sumBefore = zero;  // the sum of `sum` before each block
  __m128i weighted = zero;   // weighted byte sums, four 32-bit lanes
  for (std::size_t i = 0; i < blocks; ++i, p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    sumBefore = _mm_add_epi32(sumBefore, sum);
    sum = _mm_add_epi32(sum, _mm_sad_epu8(bytes, zero));
    weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), weightsLow));
    weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), weightsHigh));
  }
  const auto lanes = [](__m128i v) {
    alignas(16) std::uint32_t lane[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), v);
    return std::uint64_t{lane[0]} + lane[1] + lane[2] + lane[3];
  };
  const std::uint64_t bytesSum = lanes(sum);
  const std::uint64_t s2Gain =
      16 * (std::uint64_t{s1} * blocks + lanes(sumBefore)) + lanes(weighted);
  s1 = static_cast<std::uint32_t>((s1 + bytesSum) % modulus);
  s2 = static_cast<std::uint32_t>((s2 + s2Gain) % modulus);
}
#endif

}  // namespace

std::uint32_t updateAdler32(std::uint32_t adler, std::span<const std::uint8_t> bytes) {
  std::uint32_t s1 = adler & 0xffff;
  std::uint32_t s2 = adler >> 16;
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    std::size_t run = std::min(left, maxRun);
    left -= run;
#if defined(__SSE2__)
    const std::size_t blocks = run / 16;
    addBlocks(s1, s2, p, blocks);
    p += blocks * 16;
    run -= blocks * 16;
#endif
    for (; run > 0; --run) {
      s1 += *p++;
      s2 += s1;
    }
    s1 %= modulus;
    s2 %= modulus;
  }
  return s2 << 16 | s1;
}

}  // namespace terrain::detail
