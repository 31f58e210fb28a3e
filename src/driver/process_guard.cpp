#include "driver/process_guard.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/malloc_policy.h"

namespace terrain {

namespace {

// A stream that is closed gets /dev/null; where there is none (a bare chroot), the root folder,
// on which every read and write fails harmlessly. Either way the descriptor is taken: open()
// returns the lowest free one, and with 0..2 filled in order that is `fd`.
void fillClosedStream(int fd) {
  if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  if (::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) < 0) {
    ::open("/", O_RDONLY | O_DIRECTORY);
  }
}

// The C library reads the zone's file the first time local time is asked for, and would wait
// there for ever on a FIFO or a device named by TZ. Anything but a regular file is taken as no
// zone at all, which is what the library makes of a file it cannot read: UTC. Read once, here.
void settleTimeZone() {
  const char* tz = std::getenv("TZ");
  std::string file;
  if (tz == nullptr) {
    file = "/etc/localtime";
  } else {
    std::string_view name = tz;
    if (name.starts_with(':')) name.remove_prefix(1);
    if (!name.empty()) {
      const char* zones = std::getenv("TZDIR");
      file = name.starts_with('/') ? std::string(name)
                                   : std::string(zones != nullptr ? zones : "/usr/share/zoneinfo") +
                                         "/" + std::string(name);
    }
  }
  struct stat info {};
  if (!file.empty() && ::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    ::setenv("TZ", "UTC0", 1);
  }
  ::tzset();
}

}  // namespace

void guardProcess() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) fillClosedStream(fd);
  settleTimeZone();

  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);

  setMallocPolicy();
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) == 0) {
    if (::pthread_attr_setstacksize(&attributes, mapThreadStackBytes) == 0) {
      ::pthread_setattr_default_np(&attributes);
    }
    ::pthread_attr_destroy(&attributes);
  }
}

}  // namespace terrain
