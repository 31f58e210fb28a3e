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

// A huge page reaching past the buffer's end makes the whole 2 MiB resident, so the end of a
// buffer is on huge pages only when it fills at least half of one: the end of a 2.2 Mpx grid
// stays on small pages instead of nearly doubling the grid, while the end of a 3.6 Mpx grid
// costs one fault instead of hundreds (figures in bench/README.md).
std::size_t allocatedBytes(std::size_t size) {
  const std::size_t end = size % hugePageBytes;
  return end >= hugePageBytes / 2 ? size - end + hugePageBytes : size;
}

}  // namespace

ByteBuffer ByteBuffer::uninitialised(std::size_t size) {
  ByteBuffer buffer;
  if (size == 0) return buffer;
  std::uint8_t* bytes = nullptr;
  if (isLarge(size)) {
    if (size > SIZE_MAX / 2) throw std::bad_array_new_length();
    const std::size_t allocated = allocatedBytes(size);
    if (allocated >= separatelyMappedBytes) releaseFreeMemory();
    void* memory = nullptr;
    if (::posix_memalign(&memory, hugePageBytes, allocated) != 0) throw std::bad_alloc();
    ::madvise(memory, allocated / hugePageBytes * hugePageBytes, MADV_HUGEPAGE);  // advice only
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
