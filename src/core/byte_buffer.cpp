/*
 * Allocates, copies and frees runs of bytes, and keeps one process-wide count of the bytes held.
 * Sizes from 2 MiB up come from aligned_alloc and smaller ones from new[]; the release repeats the
 * same size test to pick the matching way to free. The count moves by the size asked for, not the
 * rounded one.
 */
#include "core/byte_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace terrain {

namespace {

constexpr std::size_t hugePageBytes = std::size_t{2} << 20;

std::atomic<std::size_t> bytesInUse{0};

bool isLarge(std::size_t size) {
  return size >= hugePageBytes;
}

// aligned_alloc gets a multiple of its alignment this way: 3 MiB becomes 4 MiB, while 2 MiB stays.
std::size_t roundedToHugePages(std::size_t size) {
  return (size + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
}

}  // namespace

ByteBuffer ByteBuffer::uninitialised(std::size_t size) {
  ByteBuffer buffer;
  if (size == 0) return buffer;
  std::uint8_t* bytes = nullptr;
  if (isLarge(size)) {
    // Keeps the rounding from wrapping past SIZE_MAX.
    if (size > SIZE_MAX / 2) throw std::bad_array_new_length();
    void* memory = std::aligned_alloc(hugePageBytes, roundedToHugePages(size));
    if (memory == nullptr) throw std::bad_alloc();               // as `new` reports it
    ::madvise(memory, roundedToHugePages(size), MADV_HUGEPAGE);  // advice only
    bytes = static_cast<std::uint8_t*>(memory);
  } else {
    bytes = new std::uint8_t[size];
  }
  buffer.bytes_ =
      std::unique_ptr<std::uint8_t[], detail::ByteRelease>(bytes, detail::ByteRelease{size});
  buffer.size_ = size;
  bytesInUse.fetch_add(size, std::memory_order_relaxed);
  return buffer;
}

ByteBuffer::ByteBuffer(const ByteBuffer& other) : ByteBuffer(uninitialised(other.size_)) {
  std::copy(other.begin(), other.end(), begin());
}

// The copy is complete before the move, so a failed allocation leaves this buffer unchanged.
ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
  if (this != &other) *this = ByteBuffer(other);
  return *this;
}

bool operator==(const ByteBuffer& a, const ByteBuffer& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

std::size_t byteBuffersInUse() {
  return bytesInUse.load(std::memory_order_relaxed);
}

void detail::ByteRelease::operator()(std::uint8_t* bytes) const {
  bytesInUse.fetch_sub(size, std::memory_order_relaxed);
  if (isLarge(size)) {
    std::free(bytes);
  } else {
    delete[] bytes;
  }
}

}  // namespace terrain
