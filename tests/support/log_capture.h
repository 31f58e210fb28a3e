// Collects the log's messages instead of writing them, for as long as the capture lives, so a test
// can check what was logged and a benchmark can keep its output quiet.
#pragma once

#include <string>
#include <vector>

namespace terrain::test_support {

// Installed on construction, removed by the destructor, even when a test throws. Captures nest:
// the newest collects, and the one it replaced collects again once it ends. Read `lines()` once
// the code under test has returned; it is filled under the logger's lock.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The messages in the order they were logged, without timestamps.
  const std::vector<std::string>& lines() const { return lines_; }
  // Forgets the messages so far (a long loop would otherwise keep them all).
  void clear() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
  std::vector<std::string>* replaced_;
};

}  // namespace terrain::test_support
