// A fixed-size run of bytes, left uninitialised, on 2 MiB transparent huge pages when large: the
// grids and packed maps, sized by the image. Uninitialised so that pages cost nothing until a
// row is written; huge pages because the first touch of every 4 KiB page is slow on the virtual
// machines we run on (figures in bench/README.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "core/malloc_policy.h"

namespace terrain {

namespace detail {
// Frees a ByteBuffer's bytes the way they were allocated, which depends on their number.
struct ByteRelease {
  std::size_t size = 0;
  void operator()(std::uint8_t* bytes) const;
};
}  // namespace detail

// Bytes held by all ByteBuffers of the process at this moment: what a stage still holds of the
// grids and packed maps (the per-map job's memory order is tested with it).
std::size_t byteBuffersInUse();

class ByteBuffer {
 public:
  ByteBuffer() = default;
  // `size` bytes of unspecified value; throws std::bad_alloc as `new` does. One of
  // separatelyMappedBytes or more first has malloc give back the free memory its arenas keep: a
  // map that large cannot reuse it, and its peak should not carry it.
  static ByteBuffer uninitialised(std::size_t size);

  // A moved-from buffer is empty.
  ByteBuffer(ByteBuffer&& other) noexcept
      : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }
  ByteBuffer(const ByteBuffer& other);
  ByteBuffer& operator=(const ByteBuffer& other);
  ~ByteBuffer() = default;

  std::uint8_t* data() { return bytes_.get(); }
  const std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t* begin() { return data(); }
  std::uint8_t* end() { return data() + size_; }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size_; }
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }

  friend bool operator==(const ByteBuffer& a, const ByteBuffer& b);

 private:
  std::unique_ptr<std::uint8_t[], detail::ByteRelease> bytes_;
  std::size_t size_ = 0;
};

}  // namespace terrain
