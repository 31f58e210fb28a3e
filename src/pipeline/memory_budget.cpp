#include "pipeline/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

std::atomic<std::uint64_t> limitOverride{0};

constexpr std::uint64_t unknown = UINT64_MAX;

std::uint64_t parseNumber(const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  return failure == std::errc{} ? value : unknown;
}

// A "Name:   123 kB" line of a /proc status-like file, in bytes.
std::uint64_t kibField(const char* path, std::string_view name) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') continue;
    std::istringstream fields(line.substr(name.size() + 1));
    std::string number;
    fields >> number;
    const std::uint64_t kib = parseNumber(number);
    return kib == unknown ? unknown : kib * 1024;
  }
  return unknown;
}

std::uint64_t systemAvailable() {
  if (const std::uint64_t available = kibField("/proc/meminfo", "MemAvailable");
      available != unknown) {
    return available;
  }
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return unknown;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

std::uint64_t readFileNumber(const char* path) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text) || text.empty() || text == "max") return unknown;
  return parseNumber(text);
}

// cgroup v2: memory.max less memory.current.
std::uint64_t cgroupLeft() {
  const std::uint64_t limit = readFileNumber("/sys/fs/cgroup/memory.max");
  if (limit == unknown) return unknown;
  const std::uint64_t used = readFileNumber("/sys/fs/cgroup/memory.current");
  if (used == unknown) return limit;
  return limit > used ? limit - used : 0;
}

// An rlimit less what the process already uses of it (a /proc/self/status field).
std::uint64_t rlimitLeft(int resource, const char* usageField) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return unknown;
  const std::uint64_t used = kibField("/proc/self/status", usageField);
  if (used == unknown) return limit.rlim_cur;
  return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

}  // namespace

std::uint64_t estimatedWorkingSet(std::uint64_t width, std::uint64_t height, bool interlaced) {
  return width * height *
         (workingSetBytesPerPixel + (interlaced ? interlacedExtraBytesPerPixel : 0));
}

std::uint64_t availableMemory() {
  if (const std::uint64_t forced = limitOverride.load(); forced != 0) return forced;
  return std::min({systemAvailable(), cgroupLeft(), rlimitLeft(RLIMIT_AS, "VmSize"),
                   rlimitLeft(RLIMIT_DATA, "VmData")});
}

void setMemoryLimit(std::uint64_t bytes) {
  limitOverride.store(bytes);
}
