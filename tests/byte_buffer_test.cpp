#include "core/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>

#include "support/malloc_held.h"

using namespace terrain;

namespace {

// Either side of the size at which buffers move to huge pages, whose memory is released
// differently, and of the end that fills half a huge page, below which the buffer is not rounded
// up: the sanitizers catch a buffer freed the wrong way or one byte too short.
constexpr std::size_t hugePage = std::size_t{2} << 20;

TEST(ByteBuffer, CopiesMovesAndComparesAtEverySize) {
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{4} + 6, hugePage - 1, hugePage, hugePage + 1,
        hugePage + hugePage / 2 - 1, hugePage + hugePage / 2, 2 * hugePage + 4}) {
    SCOPED_TRACE(size);
    ByteBuffer original = ByteBuffer::uninitialised(size);
    ASSERT_EQ(original.size(), size);
    EXPECT_EQ(original.empty(), size == 0);
    for (std::size_t i = 0; i < size; ++i) original[i] = static_cast<std::uint8_t>(i * 7);

    ByteBuffer copy = original;
    EXPECT_EQ(copy, original);
    EXPECT_TRUE(size == 0 || copy.data() != original.data());
    if (size > 0) {
      copy[size - 1] ^= 1;
      EXPECT_FALSE(copy == original);
    }

    ByteBuffer moved = std::move(original);
    EXPECT_EQ(moved.size(), size);
    EXPECT_TRUE(original.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_EQ(std::span<const std::uint8_t>(moved).size(), size);

    copy = moved;  // assignment over a buffer of the same size releases the old one
    EXPECT_EQ(copy, moved);
  }
}

TEST(ByteBuffer, BuffersOfDifferentLengthsDiffer) {
  ByteBuffer shorter = ByteBuffer::uninitialised(3);
  ByteBuffer longer = ByteBuffer::uninitialised(4);
  for (std::size_t i = 0; i < 4; ++i) longer[i] = 0;
  for (std::size_t i = 0; i < 3; ++i) shorter[i] = 0;
  EXPECT_FALSE(shorter == longer);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A buffer malloc maps on its own cannot reuse what the arenas keep free: from that size on the
// arenas give it back first, below it they keep it for the buffers that can.
TEST(ByteBuffer, OneTooLargeForTheArenasHasThemGiveBackWhatTheyKeep) {
  using test_support::residentBytes;
  constexpr std::size_t held = 64;
  constexpr std::uint64_t MiB = 1 << 20;
  for (const std::size_t size : {separatelyMappedBytes - hugePage, separatelyMappedBytes}) {
    SCOPED_TRACE(size);
    test_support::holdFreedMemory(held, separatelyMappedBytes);
    const std::uint64_t kept = residentBytes();
    const ByteBuffer buffer = ByteBuffer::uninitialised(size);
    if (size < separatelyMappedBytes) {
      EXPECT_GT(residentBytes() + held / 8 * MiB, kept) << "given back for a buffer that reuses it";
    } else {
      EXPECT_LT(residentBytes() + held / 2 * MiB, kept) << "kept beside a buffer mapped apart";
    }
  }
}
#endif

}  // namespace
