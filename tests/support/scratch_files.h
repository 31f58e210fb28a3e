// Files for tests that touch the file system: a folder of the test's own, and whole-file reads and
// writes that a test can trust without checking (a failure shows as a wrong content).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace terrain::test_support {

// A fresh, empty folder under the system's temporary folder, removed with all it holds when the
// object ends. Its name joins `prefix`, the process id and a counter, so tests run in parallel
// (ctest -j runs each test in a process of its own) or one after another never share one.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "terrain_test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The file's bytes; empty when it cannot be read.
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);
std::string readFileText(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace terrain::test_support
