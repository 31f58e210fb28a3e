// Large buffers on transparent huge pages. On the virtual machines we run on, the first touch of
// each 4 KiB page costs about 10 microseconds; with 2 MiB pages the same first touch is 5-30 times
// cheaper. Small allocations go to the ordinary allocator.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

inline constexpr std::size_t hugePageBytes = std::size_t{2} << 20;

template <class T>
struct HugePageAllocator {
  using value_type = T;

  HugePageAllocator() = default;
  template <class U>
  explicit HugePageAllocator(const HugePageAllocator<U>&) {}

  static bool isLarge(std::size_t n) { return n * sizeof(T) >= hugePageBytes; }
  static std::size_t rounded(std::size_t n) {
    return (n * sizeof(T) + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
  }

  T* allocate(std::size_t n) {
    if (!isLarge(n)) return std::allocator<T>{}.allocate(n);
    if (n > std::size_t(-1) / 2 / sizeof(T)) throw std::bad_array_new_length();
    void* memory = std::aligned_alloc(hugePageBytes, rounded(n));
    if (memory == nullptr) throw std::bad_alloc();  // as std::allocator reports it
    ::madvise(memory, rounded(n), MADV_HUGEPAGE);   // advice only: without it, 4 KiB pages
    return static_cast<T*>(memory);
  }

  // Elements made without a value are default-initialised, as `new T[n]` makes them: a new or
  // grown vector of bytes keeps the pages as they come, untouched until written.
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  void deallocate(T* p, std::size_t n) {
    if (!isLarge(n)) {
      std::allocator<T>{}.deallocate(p, n);
      return;
    }
    std::free(p);
  }

  template <class U>
  friend bool operator==(const HugePageAllocator&, const HugePageAllocator<U>&) {
    return true;
  }
};

template <class T>
using HugePageVector = std::vector<T, HugePageAllocator<T>>;

// An uninitialised array: its pages cost nothing until written.
template <class T>
struct HugePageArrayDeleter {
  std::size_t count = 0;
  void operator()(T* p) const { HugePageAllocator<T>{}.deallocate(p, count); }
};

template <class T>
std::unique_ptr<T[], HugePageArrayDeleter<T>> makeUninitialisedHugePageArray(std::size_t count) {
  return {HugePageAllocator<T>{}.allocate(count), HugePageArrayDeleter<T>{count}};
}
