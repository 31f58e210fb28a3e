#include "pipeline/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>
#if defined(__EMSCRIPTEN__)
#include <emscripten/heap.h>
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/malloc_policy.h"

namespace terrain {

namespace {

std::atomic<std::uint64_t> limitOverride{0};

// Digits are read from the start and whatever follows them is ignored. Empty text, a word such as
// "max" and a number beyond 64 bits all come back as unknown.
std::uint64_t parseNumber(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  return failure == std::errc{} ? value : MemorySources::unknown;
}

// The file's text; none if it cannot be opened.
std::optional<std::string> readText(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  // Read to the end of the stream rather than by size, since files under /proc report a size of 0.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A single number, or "max", as cgroup files hold them; none if the file cannot be opened.
std::optional<std::uint64_t> fileNumber(const std::string& path) {
  std::optional<std::string> text = readText(path);
  if (!text) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
  // For "max" this is an engaged optional holding unknown, which callers can tell from nullopt:
  // the file exists but sets no limit.
  return parseNumber(*text);
}

// The path of the version 1 memory cgroup in /proc/self/cgroup text ("4:memory:/a/b"), or "".
std::string_view memoryCgroupPath(std::string_view selfCgroup) {
  while (!selfCgroup.empty()) {
    const std::size_t end = std::min(selfCgroup.find('\n'), selfCgroup.size());
    std::string_view line = selfCgroup.substr(0, end);
    // The last line may lack a newline, and remove_prefix must not go past the end.
    selfCgroup.remove_prefix(std::min(end + 1, selfCgroup.size()));
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first == std::string_view::npos ? 0 : first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) continue;
    // For "4:memory:/a/b" the colons are at 1 and 8, giving "memory" here and "/a/b" as the
    // result. The field can be a list such as "cpu,memory", so it is compared name by name.
    std::string_view controllers = line.substr(first + 1, second - first - 1);
    while (!controllers.empty()) {
      const std::size_t comma = std::min(controllers.find(','), controllers.size());
      if (controllers.substr(0, comma) == "memory") return line.substr(second + 1);
      controllers.remove_prefix(std::min(comma + 1, controllers.size()));
    }
  }
  return {};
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
  // Use can exceed the limit; the unsigned subtraction would then wrap to a huge remainder.
  return limit > used ? limit - used : 0;
}

// The rest of the first line of `text` that starts with `name` and then `separator`.
std::optional<std::string_view> lineAfter(std::string_view text, std::string_view name,
                                          char separator) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == separator) {
      return line.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

}  // namespace

std::uint64_t kibField(std::string_view text, std::string_view name) {
  const auto rest = lineAfter(text, name, ':');
  if (!rest) return MemorySources::unknown;
  std::string_view value = *rest;
  value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
  value = value.substr(0, value.find_first_of(" \t"));
  const std::uint64_t kib = parseNumber(value);
  return kib == MemorySources::unknown ? kib : kib * 1024;
}

namespace {

// The value of a "name 123" line of a memory.stat, or unknown.
std::uint64_t statField(std::string_view text, std::string_view name) {
  const auto rest = lineAfter(text, name, ' ');
  return rest ? parseNumber(*rest) : MemorySources::unknown;
}

// Use less what the kernel reclaims before it would fail or kill: clean, inactive page cache.
std::uint64_t unreclaimable(std::uint64_t current, std::uint64_t inactiveFile) {
  if (current == MemorySources::unknown || inactiveFile == MemorySources::unknown) return current;
  return current > inactiveFile ? current - inactiveFile : 0;
}

// The version 2 path of /proc/self/cgroup text ("0::/a/b"), if there is one.
std::optional<std::string_view> unifiedCgroupPath(std::string_view selfCgroup) {
  while (!selfCgroup.empty()) {
    const std::size_t end = std::min(selfCgroup.find('\n'), selfCgroup.size());
    const std::string_view line = selfCgroup.substr(0, end);
    selfCgroup.remove_prefix(std::min(end + 1, selfCgroup.size()));
    if (line.starts_with("0::")) return line.substr(3);
  }
  return std::nullopt;
}

// Of two limits and uses, the one that leaves less.
CgroupMemory tighter(const CgroupMemory& a, const CgroupMemory& b) {
  if (a.max == MemorySources::unknown) {
    return b.max == MemorySources::unknown && a.current != MemorySources::unknown ? a : b;
  }
  if (b.max == MemorySources::unknown) return a;
  return left(b.max, b.current) < left(a.max, a.current) ? b : a;
}

// Version 2: the process's own group and each one above it, up to the root, as the kernel holds
// every level to its memory.max. Nothing if no level has the file (not version 2).
std::optional<CgroupMemory> readUnified(const std::string& root, std::string_view selfCgroup) {
  std::string path(unifiedCgroupPath(selfCgroup).value_or("/"));
  std::optional<CgroupMemory> found;
  for (;;) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    const std::string folder = root + path;
    if (const auto max = fileNumber(folder + "/memory.max")) {
      const CgroupMemory level{
          *max, unreclaimable(
                    fileNumber(folder + "/memory.current").value_or(MemorySources::unknown),
                    statField(readText(folder + "/memory.stat").value_or(""), "inactive_file"))};
      found = found ? tighter(*found, level) : level;
    }
    if (path.empty()) return found;
    path.erase(path.rfind('/'));
  }
}

}  // namespace

CgroupMemory readCgroupMemory(const std::string& root, std::string_view selfCgroup) {
  if (auto unified = readUnified(root, selfCgroup)) return *unified;
  // Version 1: the process's own memory cgroup; in a container that mounts only its own cgroup,
  // that path is not there and the mount's top is the cgroup. Its memory.stat has the least limit
  // of it and every group above it.
  const std::string memoryRoot = root + "/memory";
  for (const std::string& folder :
       {memoryRoot + std::string(memoryCgroupPath(selfCgroup)), memoryRoot}) {
    if (const auto max = fileNumber(folder + "/memory.limit_in_bytes")) {
      const std::string stat = readText(folder + "/memory.stat").value_or("");
      return {std::min(*max, statField(stat, "hierarchical_memory_limit")),
              unreclaimable(
                  fileNumber(folder + "/memory.usage_in_bytes").value_or(MemorySources::unknown),
                  statField(stat, "total_inactive_file"))};
    }
  }
  return {};
}

// With 8 GiB available and a cgroup at 1.5 of 2 GiB, the result is 0.5 GiB. If every source is
// unknown, so is the result.
std::uint64_t memoryLeft(const MemorySources& s) {
  return std::min({s.systemAvailable, left(s.cgroupMax, s.cgroupCurrent),
                   left(s.addressSpaceLimit, s.addressSpaceUsed), left(s.dataLimit, s.dataUsed)});
}

MemorySources readMemorySources() {
  MemorySources s;
#if defined(__EMSCRIPTEN__)
  // In the browser the one limit is the heap's: what it may still grow by, and what malloc holds
  // free within it.
  const auto top = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  const std::uint64_t most = emscripten_get_heap_max();
  const auto heldFree = static_cast<std::uint64_t>(::mallinfo().fordblks);
  s.systemAvailable = (most > top ? most - top : 0) + heldFree;
  return s;
#endif
  s.systemAvailable = kibField(readText("/proc/meminfo").value_or(""), "MemAvailable");
  if (s.systemAvailable == MemorySources::unknown) {
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0) {
      s.systemAvailable = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    }
  }
  const CgroupMemory cgroup =
      readCgroupMemory("/sys/fs/cgroup", readText("/proc/self/cgroup").value_or(""));
  s.cgroupMax = cgroup.max;
  s.cgroupCurrent = cgroup.current;
  const std::string status = readText("/proc/self/status").value_or("");
  s.addressSpaceLimit = rlimitCurrent(RLIMIT_AS);
  s.addressSpaceUsed = kibField(status, "VmSize");
  s.dataLimit = rlimitCurrent(RLIMIT_DATA);
  s.dataUsed = kibField(status, "VmData");
  return s;
}

std::uint64_t estimatedWorkingSet(std::uint64_t width, std::uint64_t height, bool interlaced) {
  const std::uint64_t halfBytes =
      workingSetHalfBytesPerPixel + (interlaced ? interlacedExtraHalfBytesPerPixel : 0);
  // Halved last to keep the half bytes: 1000 x 1000 pixels take 2,500,000 bytes, or 3,500,000
  // interlaced, plus the fixed 16 MiB.
  return width * height * halfBytes / 2 + workingSetFixedBytes;
}

std::uint64_t availableMemory(std::uint64_t wanted) {
  if (const std::uint64_t forced = limitOverride.load(); forced != 0) return forced;
  if (const std::uint64_t left = memoryLeft(readMemorySources()); left >= wanted) return left;
  releaseFreeMemory();
  return memoryLeft(readMemorySources());
}

void setMemoryLimit(std::uint64_t bytes) {
  limitOverride.store(bytes);
}

namespace {

// The budget all maps of the process share: what there was when none held any, less what they
// hold now. The memory the kernel reports already counts what running maps use, so it is read
// again only when none is running.
struct SharedBudget {
  std::mutex mutex;
  std::condition_variable released;
  std::uint64_t capacity = 0;
  std::uint64_t held = 0;
  std::size_t holders = 0;
};

SharedBudget& sharedBudget() {
  static SharedBudget budget;
  return budget;
}

thread_local MemoryHold* threadHold = nullptr;

}  // namespace

MemoryHold::~MemoryHold() {
  if (bytes == 0) return;
  SharedBudget& budget = sharedBudget();
  {
    std::lock_guard lock(budget.mutex);
    budget.held -= bytes;
    --budget.holders;
  }
  budget.released.notify_all();
}

std::optional<std::uint64_t> takeMemory(std::uint64_t bytes, MemoryHold& hold) {
  SharedBudget& budget = sharedBudget();
  std::unique_lock lock(budget.mutex);
  for (;;) {
    if (budget.holders == 0) budget.capacity = availableMemory(bytes);
    if (budget.capacity >= budget.held && bytes <= budget.capacity - budget.held) {
      budget.held += bytes;
      if (hold.bytes == 0) ++budget.holders;
      hold.bytes += bytes;
      return std::nullopt;
    }
    if (budget.holders == 0 || (budget.holders == 1 && hold.bytes != 0)) return budget.capacity;
    budget.released.wait(lock);
  }
}

MemoryHold* mapMemoryHold() {
  return threadHold;
}

MapMemoryScope::MapMemoryScope() : previous_(std::exchange(threadHold, &hold_)) {}

MapMemoryScope::~MapMemoryScope() {
  threadHold = previous_;
}

}  // namespace terrain
