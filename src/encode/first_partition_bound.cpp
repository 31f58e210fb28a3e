// The floor on a key frame's macroblock headers; why each term holds is in docs/lossy_overflow.md.
#include "encode/first_partition_bound.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace terrain {

namespace {

// The fewest bits that coding `bit` with probability `p` (of a 0, out of 256) can add to the
// coder's output, over every range the coder can be in (128 to 255 between symbols): -log2 of the
// largest share of the range that the symbol keeps.
double bitCostAtLeast(int bit, int p) {
  double largestShare = 0.0;
  for (int range = 128; range <= 255; ++range) {
    const int split = ((range - 1) * p) >> 8;
    const int kept = bit == 0 ? split + 1 : (range - 1) - split;
    largestShare = std::max(largestShare, static_cast<double>(kept) / range);
  }
  return -std::log2(largestShare);
}

// The cheapest way to code one of `zeros` and `ones` decisions with one probability for all,
// whatever that probability is.
double decisionsCostAtLeast(std::int64_t zeros, std::int64_t ones) {
  if (zeros == 0 && ones == 0) return 0.0;
  double best = std::numeric_limits<double>::infinity();
  for (int p = 0; p <= 255; ++p) {
    best = std::min(best, static_cast<double>(zeros) * bitCostAtLeast(0, p) +
                              static_cast<double>(ones) * bitCostAtLeast(1, p));
  }
  return best;
}

// The probability the segment tree's encoder derives from a split of a and b macroblocks is 255
// exactly when 255 * b <= (a + b) / 2 (or there are none); only if all three are 255 is the map
// left out of the frame.
bool probabilityIsCertain(std::int64_t a, std::int64_t b) {
  return a + b == 0 || 255 * b <= (a + b) / 2;
}

// The segment map's bits with segment ids given by `n` (n[s] macroblocks in segment s): a first
// decision between {0, 1} and {2, 3}, then one within the pair, each pair with its own
// probability. None when the map is left out.
double segmentBitsAtLeast(const std::array<std::int64_t, 4>& n) {
  if (probabilityIsCertain(n[0] + n[1], n[2] + n[3]) && probabilityIsCertain(n[0], n[1]) &&
      probabilityIsCertain(n[2], n[3])) {
    return 0.0;
  }
  return decisionsCostAtLeast(n[0] + n[1], n[2] + n[3]) + decisionsCostAtLeast(n[0], n[1]) +
         decisionsCostAtLeast(n[2], n[3]);
}

// The fixed key-frame probabilities of VP8's mode trees: luma 16x16 or 4x4, then the 16x16 mode;
// the chroma mode.
constexpr int isI16 = 145;
constexpr int i16First = 156, i16DcOrV = 163, i16TmOrH = 128;
constexpr int uvFirst = 142, uvSecond = 114, uvThird = 183;
// The first probability of the 4x4 mode tree over all 100 contexts of VP8's fixed key-frame table
// lies in this range; every 4x4 block codes at least that one decision.
constexpr int i4FirstLowest = 18, i4FirstHighest = 231;

double macroblockModesAtLeast() {
  const auto c = bitCostAtLeast;
  const double i16Mode = std::min({c(0, i16First) + c(0, i16DcOrV), c(0, i16First) + c(1, i16DcOrV),
                                   c(1, i16First) + c(0, i16TmOrH), c(1, i16First) + c(1, i16TmOrH)});
  double i4Block = std::numeric_limits<double>::infinity();
  for (int p = i4FirstLowest; p <= i4FirstHighest; ++p) i4Block = std::min({i4Block, c(0, p), c(1, p)});
  const double luma = std::min(c(1, isI16) + i16Mode, c(0, isI16) + 16 * i4Block);
  const double chroma = std::min({c(0, uvFirst), c(1, uvFirst) + c(0, uvSecond),
                                  c(1, uvFirst) + c(1, uvSecond) + c(0, uvThird),
                                  c(1, uvFirst) + c(1, uvSecond) + c(1, uvThird)});
  return luma + chroma;
}

}  // namespace

double vp8ModeBitsAtLeast(std::int64_t macroblocks, const std::array<std::int64_t, 4>& segments) {
  // Segment ids are compared nowhere but in the tree: try every way of naming the four groups, so
  // that the floor does not depend on which group got which id.
  std::array<std::int64_t, 4> named = segments;
  std::sort(named.begin(), named.end());
  double segmentBits = std::numeric_limits<double>::infinity();
  do {
    segmentBits = std::min(segmentBits, segmentBitsAtLeast(named));
  } while (std::next_permutation(named.begin(), named.end()));
  // Information content turns into output bits at the coder's renormalisations; the range it
  // starts the headers with (at most 255) and ends with (at least 128) can save up to
  // log2(255 / 128) bits of the total.
  const double bits = static_cast<double>(macroblocks) * macroblockModesAtLeast() + segmentBits -
                      std::log2(255.0 / 128.0);
  return std::max(0.0, bits);
}

bool vp8FirstPartitionMayOverflow(std::int64_t macroblocks) {
  // The segment map's two decisions per macroblock cost at most what they cost at probability
  // 128, and the floor takes the cheapest probability.
  const double segmentBitsAtMost = 2.0 * std::max(bitCostAtLeast(0, 128), bitCostAtLeast(1, 128));
  return static_cast<double>(macroblocks) * (macroblockModesAtLeast() + segmentBitsAtMost) - 1.0 >=
         8.0 * static_cast<double>(vp8FirstPartitionLimitBytes);
}

bool vp8FirstPartitionMustOverflow(std::int64_t macroblocks,
                                   const std::array<std::int64_t, 4>& segments) {
  // One bit of room for the rounding of the floating-point sum, far more than it can lose.
  return vp8ModeBitsAtLeast(macroblocks, segments) - 1.0 >=
         8.0 * static_cast<double>(vp8FirstPartitionLimitBytes);
}

}  // namespace terrain
