#include "pipeline/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace terrain {

namespace {

std::atomic<std::uint64_t> limitOverride{0};

std::uint64_t parseNumber(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  return failure == std::errc{} ? value : MemorySources::unknown;
}

std::string readText(const char* path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A single number, or "max", as cgroup files hold them.
std::uint64_t fileNumber(const char* path) {
  std::string text = readText(path);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return parseNumber(text);
}

std::uint64_t rlimitCurrent(int resource) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return MemorySources::unknown;
  }
  return limit.rlim_cur;
}

// What is left of `limit` once `used` is taken; no limit leaves everything.
std::uint64_t left(std::uint64_t limit, std::uint64_t used) {
  if (limit == MemorySources::unknown) return MemorySources::unknown;
  if (used == MemorySources::unknown) return limit;
  return limit > used ? limit - used : 0;
}

}  // namespace

std::uint64_t kibField(std::string_view text, std::string_view name) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') continue;
    std::string_view value = line.substr(name.size() + 1);
    value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
    value = value.substr(0, value.find_first_of(" \t"));
    const std::uint64_t kib = parseNumber(value);
    return kib == MemorySources::unknown ? kib : kib * 1024;
  }
  return MemorySources::unknown;
}

std::uint64_t memoryLeft(const MemorySources& s) {
  return std::min({s.systemAvailable, left(s.cgroupMax, s.cgroupCurrent),
                   left(s.addressSpaceLimit, s.addressSpaceUsed), left(s.dataLimit, s.dataUsed)});
}

MemorySources readMemorySources() {
  MemorySources s;
  s.systemAvailable = kibField(readText("/proc/meminfo"), "MemAvailable");
  if (s.systemAvailable == MemorySources::unknown) {
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0) {
      s.systemAvailable = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    }
  }
  s.cgroupMax = fileNumber("/sys/fs/cgroup/memory.max");
  s.cgroupCurrent = fileNumber("/sys/fs/cgroup/memory.current");
  const std::string status = readText("/proc/self/status");
  s.addressSpaceLimit = rlimitCurrent(RLIMIT_AS);
  s.addressSpaceUsed = kibField(status, "VmSize");
  s.dataLimit = rlimitCurrent(RLIMIT_DATA);
  s.dataUsed = kibField(status, "VmData");
  return s;
}

std::uint64_t estimatedWorkingSet(std::uint64_t width, std::uint64_t height, bool interlaced) {
  const std::uint64_t halfBytes =
      workingSetHalfBytesPerPixel + (interlaced ? interlacedExtraHalfBytesPerPixel : 0);
  return width * height * halfBytes / 2 + workingSetFixedBytes;
}

std::uint64_t availableMemory() {
  if (const std::uint64_t forced = limitOverride.load(); forced != 0) return forced;
  return memoryLeft(readMemorySources());
}

void setMemoryLimit(std::uint64_t bytes) {
  limitOverride.store(bytes);
}

}  // namespace terrain
