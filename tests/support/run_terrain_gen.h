// Runs the real executable in a working folder of the test's own, as a user would.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/log_timestamp.h"
#include "support/png_encoder.h"

namespace terrain::test_support {

struct RunResult {
  int status = -1;  // exit status, or -1 if the process did not exit by itself
  std::string out;
  std::string err;
};

// Forks and execs terrain-gen in `workDir` with standard output and error going to `outFd` and
// `errFd`. With `fileSizeLimit`, files can grow to that many bytes only and SIGXFSZ is ignored,
// so a write past it fails with EFBIG as on a full disk.
inline pid_t startTerrainGen(const std::filesystem::path& workDir, int outFd, int errFd,
                             std::optional<rlim_t> fileSizeLimit = std::nullopt) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // Child: only async-signal-safe calls until exec.
  if (::chdir(workDir.c_str()) != 0 || ::dup2(outFd, STDOUT_FILENO) < 0 ||
      ::dup2(errFd, STDERR_FILENO) < 0) {
    ::_exit(127);
  }
  if (fileSizeLimit) {
    const rlimit limit{*fileSizeLimit, *fileSizeLimit};
    if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      ::_exit(127);
    }
  }
  ::execl(TERRAIN_GEN_EXE, TERRAIN_GEN_EXE, static_cast<char*>(nullptr));
  ::_exit(127);
}

inline std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// Reads both pipes of a started child to their end, then waits for it. The child's standard
// output is short (one line, or a shell command's few), so it fits a pipe's buffer and reading
// the log first cannot stall.
inline RunResult collectRun(pid_t pid, const int (&out)[2], const int (&err)[2]) {
  ::close(out[1]);
  ::close(err[1]);
  RunResult result;
  result.err = readAll(err[0]);
  result.out = readAll(out[0]);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Runs to the end and collects both streams (through pipes, so that a file size limit does not
// cut the log short).
inline RunResult runTerrainGen(const std::filesystem::path& workDir,
                               std::optional<rlim_t> fileSizeLimit = std::nullopt) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t pid = startTerrainGen(workDir, out[1], err[1], fileSizeLimit);
  return collectRun(pid, out, err);
}

// Runs `command` with /bin/sh in `workDir`, the executable's path in $TG, and collects what the
// shell writes on both streams; `status` is the shell's own.
inline RunResult runShell(const std::filesystem::path& workDir, const std::string& command) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(workDir.c_str()) != 0 || ::dup2(out[1], STDOUT_FILENO) < 0 ||
        ::dup2(err[1], STDERR_FILENO) < 0 || ::setenv("TG", TERRAIN_GEN_EXE, 1) != 0) {
      ::_exit(127);
    }
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return collectRun(pid, out, err);
}

// A small map: water with one square island of 100 tiles (more for a larger map).
inline std::vector<std::uint8_t> smallMapPng(int width = 40, int height = 30) {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool land = x >= 10 && x < 20 && y >= 10 && y < 20;
      rgba.insert(rgba.end(), {0, 0, static_cast<std::uint8_t>(land ? 170 : 106), 255});
    }
  }
  return encodeRgbaPng(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), rgba);
}

// The messages (after the timestamp) of the log lines that start with `prefix`, in log order;
// lines without the logger's timestamp are not counted.
inline std::vector<std::string> logMessagesStartingWith(const std::string& err,
                                                        std::string_view prefix) {
  std::vector<std::string> found;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (hasTimestamp(line) && withoutTimestamp(line).starts_with(prefix)) {
      found.emplace_back(withoutTimestamp(line));
    }
  }
  return found;
}

// The per-map failure lines, and the fatal line that ends a failed run.
inline std::vector<std::string> failedMapLines(const std::string& err) {
  return logMessagesStartingWith(err, "Failed Map: ");
}
inline std::vector<std::string> fatalLines(const std::string& err) {
  return logMessagesStartingWith(err, "Error generating terrain maps: ");
}

}  // namespace terrain::test_support
