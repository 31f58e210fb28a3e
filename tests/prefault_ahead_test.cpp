#include "core/prefault_ahead.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace terrain;

namespace {

constexpr std::size_t mebibyte = std::size_t{1} << 20;

// Fresh anonymous memory on small pages, so that residency can be read page by page.
class FreshMemory {
 public:
  explicit FreshMemory(std::size_t size) : size_(size) {
    void* memory =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    ::madvise(memory, size, MADV_NOHUGEPAGE);
    bytes_ = static_cast<std::uint8_t*>(memory);
  }
  ~FreshMemory() { ::munmap(bytes_, size_); }
  FreshMemory(const FreshMemory&) = delete;
  FreshMemory& operator=(const FreshMemory&) = delete;

  std::span<std::uint8_t> span() { return {bytes_, size_}; }
  // Bytes from the front up to the first page that is not resident.
  std::size_t residentPrefix() const {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident(size_ / page);
    if (::mincore(bytes_, size_, resident.data()) != 0) return 0;
    std::size_t pages = 0;
    while (pages < resident.size() && (resident[pages] & 1) != 0) ++pages;
    return pages * page;
  }
  std::size_t residentPages() const {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident(size_ / page);
    if (::mincore(bytes_, size_, resident.data()) != 0) return 0;
    std::size_t pages = 0;
    for (const unsigned char r : resident) pages += r & 1;
    return pages;
  }

 private:
  std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
};

// Before Linux 5.14 the kernel cannot populate a range, and the prefaulting does nothing.
bool kernelPopulates() {
  FreshMemory probe(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
  return ::madvise(probe.span().data(), probe.span().size(), MADV_POPULATE_WRITE) == 0;
}

// run() on a thread of its own, ended and joined however the test leaves.
class Prefaulting {
 public:
  explicit Prefaulting(PrefaultAhead& prefault)
      : prefault_(prefault), thread_([&prefault] { prefault.run(); }) {}
  ~Prefaulting() { end(); }
  Prefaulting(const Prefaulting&) = delete;
  Prefaulting& operator=(const Prefaulting&) = delete;
  void end() {
    prefault_.finish();
    if (thread_.joinable()) thread_.join();
  }

 private:
  PrefaultAhead& prefault_;
  std::thread thread_;
};

// Waits, up to a generous limit, until `done` holds.
template <typename Done>
bool eventually(Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(PrefaultAhead, StaysTheGivenDistanceAheadOfTheWriterAndKeepsWhatItWrote) {
  if (!kernelPopulates()) GTEST_SKIP() << "the kernel cannot populate a range";
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  FreshMemory memory(16 * mebibyte);
  std::span<std::uint8_t> bytes = memory.span();
  // The writer's first rows, already there; faulting in must leave them alone.
  std::memset(bytes.data(), 0x5a, page + 100);

  PrefaultAhead prefault(bytes, 3 * mebibyte);
  prefault.written(page + 100);
  Prefaulting side(prefault);

  // Pages up to the written part plus the distance, rounded down to a page, and no further.
  const std::size_t firstLimit = (page + 100 + 3 * mebibyte) / page * page;
  ASSERT_TRUE(eventually([&] { return prefault.faulted() == firstLimit; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(prefault.faulted(), firstLimit);
  EXPECT_EQ(memory.residentPrefix(), firstLimit);
  EXPECT_EQ(memory.residentPages(), firstLimit / page);

  // The writer moves on; so does the prefaulting, to the end of the buffer and not beyond it.
  prefault.written(14 * mebibyte);
  ASSERT_TRUE(eventually([&] { return prefault.faulted() == bytes.size(); }));
  EXPECT_EQ(memory.residentPrefix(), bytes.size());
  side.end();

  for (std::size_t i = 0; i < page + 100; ++i) ASSERT_EQ(bytes[i], 0x5a) << i;
}

TEST(PrefaultAhead, EndsWhenTheWriterEnds) {
  FreshMemory memory(8 * mebibyte);
  PrefaultAhead prefault(memory.span(), 2 * mebibyte);
  // Ended before it starts: nothing is faulted in.
  prefault.finish();
  prefault.run();
  EXPECT_EQ(prefault.faulted(), 0U);
  EXPECT_EQ(memory.residentPages(), 0U);

  // Ended while it waits for the writer: run() returns with the pages it was allowed.
  if (!kernelPopulates()) GTEST_SKIP() << "the kernel cannot populate a range";
  PrefaultAhead waiting(memory.span(), 2 * mebibyte);
  Prefaulting side(waiting);
  ASSERT_TRUE(eventually([&] { return waiting.faulted() == 2 * mebibyte; }));
  side.end();
  EXPECT_EQ(memory.residentPrefix(), 2 * mebibyte);
}

}  // namespace
