// How few bytes a lossy WebP's first partition can take, from what is known before any macroblock
// is coded: the number of macroblocks and how many of them each segment holds. Where even that
// floor reaches VP8's limit, the lossy encoding cannot succeed, whatever modes it picks.
#pragma once

#include <array>
#include <cstdint>

namespace terrain {

// VP8's frame header stores the first partition's length in 19 bits.
inline constexpr std::int64_t vp8FirstPartitionLimitBytes = std::int64_t{1} << 19;

// A lower bound, in bits, on what VP8's boolean coder writes for the macroblock headers of a key
// frame of `macroblocks` macroblocks whose segment map puts `segments[s]` of them in segment s (all
// in segment 0 when there is no map): for every macroblock its segment (when the map is coded), the
// choice between one 16x16 and sixteen 4x4 luma predictions, those predictions, and its chroma
// prediction, each coded with the cheapest mode and probability that exist. It holds for every
// choice of modes and every segment probability an encoder can make, including the coder's
// rounding (the argument: docs/lossy_overflow.md).
// Correctness: tests/first_partition_bound_test.cpp (against what libwebp writes).
double vp8ModeBitsAtLeast(std::int64_t macroblocks, const std::array<std::int64_t, 4>& segments);

// True when that floor alone leaves no room below vp8FirstPartitionLimitBytes: a lossy encoding of
// such a frame ends in a first partition that is too large.
bool vp8FirstPartitionMustOverflow(std::int64_t macroblocks,
                                   const std::array<std::int64_t, 4>& segments);

// False when no segment map could bring that floor to the limit, so that there is nothing to
// watch for: below about 770,000 macroblocks (a picture of 14,000 x 14,000 pixels).
bool vp8FirstPartitionMayOverflow(std::int64_t macroblocks);

}  // namespace terrain
