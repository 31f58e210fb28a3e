#include "pipeline/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <string>

namespace {

std::atomic<std::uint64_t> limitOverride{0};

std::uint64_t physicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

// cgroup v2 memory.max: a number of bytes, or "max".
std::uint64_t cgroupLimit() {
  std::ifstream in("/sys/fs/cgroup/memory.max");
  std::string text;
  if (!(in >> text) || text.empty() || text == "max") return UINT64_MAX;
  std::uint64_t bytes = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), bytes);
  return failure == std::errc{} ? bytes : UINT64_MAX;
}

std::uint64_t rlimitCap(int resource) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return limit.rlim_cur;
}

}  // namespace

std::uint64_t estimatedWorkingSet(std::uint64_t width, std::uint64_t height) {
  return width * height * workingSetBytesPerPixel;
}

std::uint64_t availableMemory() {
  if (const std::uint64_t forced = limitOverride.load(); forced != 0) return forced;
  return std::min({physicalMemory(), cgroupLimit(), rlimitCap(RLIMIT_AS), rlimitCap(RLIMIT_DATA)});
}

void setMemoryLimit(std::uint64_t bytes) {
  limitOverride.store(bytes);
}
