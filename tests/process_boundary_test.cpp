// The executable at the edge of the process, as an adversarial user meets it: closed streams,
// readers that go away, resource limits, odd input files, links and mounts in the outputs'
// places, runs side by side in PID namespaces. Each case runs the real terrain-gen through
// /bin/sh in a folder whose maps already have an earlier run's outputs, and checks that every
// output is whole and from one run (the earlier one for a failed map, this one otherwise), that
// every failed map is named, that terrain-gen exits by itself with the status its maps call
// for, and that nothing temporary is left.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/batch.h"
#include "support/log_timestamp.h"
#include "support/png_chunks.h"
#include "support/png_encoder.h"
#include "support/run_terrain_gen.h"
#include "support/scratch_files.h"

using namespace terrain;
using namespace terrain::test_support;

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers reserve terabytes of address space for their shadow memory and keep more of
// their own per allocation.
constexpr bool sanitized = true;
#else
// Two kinds of case read this. Those that need ulimit -v or the maps' own memory estimates are
// skipped when it is true, and DeviceInput drops its ulimit from the command instead, because
// there the limit is a precaution and not the thing tested.
constexpr bool sanitized = false;
#endif

constexpr std::array<const char*, 3> suffixes = {".bin", "Mini.bin", "Thumb.webp"};

// The maps a case runs on: 25 small generated ones (fast), the same with another Hawaii, the same
// with six of 4096x4096, or the shipped ones (the real batch's memory).
enum class Maps { small, smallOtherHawaii, sixLarge, shipped };

// The six maps of Maps::sixLarge.
bool large(std::string_view name) {
  // These must be spelled as in terrain::maps: putMaps compares whole names, and one that matches
  // nothing would leave Maps::sixLarge with fewer large maps and less memory pressure, without any
  // error.
  return name == "Globe" || name == "AsiaPacific" || name == "EuropeanSeas" ||
         name == "SaharaToCape" || name == "Laurentia" || name == "AndesAndAmazon";
}

// Shared by putMaps and by the case that swaps Hawaii during a run, so that the reference run for
// Maps::smallOtherHawaii and the swapped-in file start from the same bytes and their outputs can
// be compared.
std::vector<std::uint8_t> otherHawaiiPng() {
  return smallMapPng(60, 50);
}

// The text holds the file's own name, so an earlier output that ends up under another output's
// name is noticed too. Planting and checking both call this, which keeps the two in step.
std::string oldContent(const std::string& file) {
  return "earlier run's " + file;
}

// Puts one PNG per entry of terrain::maps into mapsDir and creates the folder if needed. No
// outputs are written here: the test plants the earlier run's files itself, while a reference run
// starts without any.
void putMaps(const fs::path& mapsDir, Maps maps) {
  fs::create_directories(mapsDir);
  const auto png = smallMapPng();
  for (std::string_view name : terrain::maps) {
    const std::string file = std::string(name) + ".png";
    if (maps == Maps::shipped) {
      fs::copy_file(fs::path(TERRAIN_MAPS_DIR) / file, mapsDir / file);
    } else if (maps == Maps::smallOtherHawaii && name == "Hawaii") {
      writeFileBytes(mapsDir / file, otherHawaiiPng());
    } else if (maps == Maps::sixLarge && large(name)) {
      // Static, so the 4096x4096 image is encoded at the first large map and then reused for the
      // other five and for any later call, such as the reference run's.
      static const std::vector<std::uint8_t> largePng = smallMapPng(4096, 4096);
      writeFileBytes(mapsDir / file, largePng);
    } else {
      writeFileBytes(mapsDir / file, png);
    }
  }
}

// A PNG whose header declares `side` x `side` pixels and whose data is a few bytes.
std::vector<std::uint8_t> hugeHeaderPng(std::uint32_t side) {
  // The image underneath is eight one-byte samples, so a reader that believes the header expects
  // far more pixels than the data can give: with side 8000 that is 64,000,000 pixels.
  return withDeclaredSize(encodePng(8, 1, 8, 0, std::vector<std::uint8_t>(8, 106)), side, side);
}

// Hawaii as an 8000x8000 header over a few bytes of data: about 169 MiB by the memory check.
void plantLargeHawaii(const fs::path& /*root*/, const fs::path& mapsDir) {
  // The 169 MiB lie between the memory amounts that the cgroup cases set up. A limit of 100 MiB
  // refuses this map before decoding, and a larger allowance lets it through to fail in the
  // decoder, so the error message tells which way the check went.
  writeFileBytes(mapsDir / "Hawaii.png", hugeHeaderPng(8000));
}

// That Hawaii refused under a memory limit of 100 MiB.
const std::map<std::string, std::string> hawaiiRefusedAt100MiB = {
    {"Hawaii",
     "^failed to generate map for Hawaii: image is 8000x8000 pixels and needs about 169 MiB of "
     "memory; only 100 MiB are available$"}};

// One row of the table in cases(). Designated initializers must follow the order of declaration,
// so moving a field here means reordering the rows that name it. `failures` does double duty: it
// lists the expected messages and also decides which maps must still have the earlier run's
// outputs.
struct Case {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits and underscores, as GoogleTest requires.
  std::string name{};  // the test's
  std::string what{};
  // Run by /bin/sh in the working folder, terrain-gen as "$TG"; appends each run's exit status
  // (as the shell sees it: 128 + n for a signal) to the file "status".
  std::string command{};
  // One line per recorded run, compared as a whole: "0\n0\n" stands for two runs that both
  // succeeded. A run that recorded nothing, or one too many, therefore fails the case as a wrong
  // status does.
  std::string statuses{};  // the expected content of "status"
  // Failed maps and a pattern for each one's message; checked when the log reaches the test
  // (terrain-gen's standard error is the shell's and not redirected by the command).
  std::map<std::string, std::string> failures{};
  // Set to false when the command redirects standard error or its reader goes away. The messages
  // and checkLog are then skipped, but `failures` still decides which outputs are expected.
  bool logSeen = true;
  Maps maps = Maps::small;
  bool needsNamespaces = false;    // unshare: root (CAP_SYS_ADMIN)
  bool needsAddressLimit = false;  // ulimit -v: not under a sanitizer
  // Called after the PNGs and the earlier run's outputs are in place and just before the command,
  // so it can remove or replace them. An ASSERT inside returns from the callback, not from the
  // test.
  std::function<void(const fs::path& root, const fs::path& mapsDir)> setup = nullptr;
  // Called last, after the general comparison of outputs and the search for leftovers, whether or
  // not the log was seen.
  std::function<void(const fs::path& root, const fs::path& mapsDir)> check = nullptr;
  std::optional<Maps> expected{};  // the maps whose outputs this run's are, if not `maps`
  // For cases that need privileges but no namespaces, such as making device nodes, changing to
  // another user or setting the append-only flag.
  bool needsRoot = false;
  std::vector<std::string> leftAlone{};  // dot files the run must not remove
  // Gets the shell's whole standard error for checks beyond the failed maps' messages; it is not
  // called when logSeen is false.
  std::function<void(const std::string& log)> checkLog = nullptr;
  // Called when the test runs, not when the table is built, because it may start shell commands.
  // An empty answer means that the case can run.
  std::function<std::string()> unavailable = nullptr;  // why the case cannot run here, or ""
  bool needsUnsanitized = false;  // the sanitizers' own memory is not in the maps' estimates
};

// Every map failing with the message `pattern`, in which "{}" stands for the map's name.
std::map<std::string, std::string> everyMapFails(const std::string& pattern) {
  // For cases where the folder itself is the obstacle. Since every map is then in `failures`,
  // every output must still be the earlier run's. The rest of `pattern` is a regular expression,
  // into which the name goes unescaped.
  std::map<std::string, std::string> failures;
  for (std::string_view name : terrain::maps) {
    std::string message = pattern;
    // The search starts over after each replacement, so a pattern may hold "{}" several times. It
    // ends because a map's name does not contain "{}" itself.
    for (std::size_t at; (at = message.find("{}")) != std::string::npos;) {
      message.replace(at, 2, name);
    }
    failures[std::string(name)] = message;
  }
  return failures;
}

// Waits (up to a minute) until process $1 has stopped.
const std::string waitStopped =
    R"sh(stopped() { for i in $(seq 1200); do
                   [ "$(cut -d' ' -f3 /proc/$1/stat)" = T ] && return 0; sleep 0.05; done; return 1; }
)sh";

// Has the form that Case::unavailable expects: an empty string when the shell finds the command,
// and otherwise the text shown for the skipped test. The name goes into the shell line unquoted,
// so it must be a plain word.
std::string unlessCommand(const std::string& command) {
  return runShell(fs::temp_directory_path(), "command -v " + command).status == 0
             ? ""
             : command + " is not installed";
}

// Returns the raw attribute, so that two files' lists can be compared byte by byte. The result is
// empty when the file has no such attribute, which is the case for a file with plain mode bits.
std::vector<char> accessAcl(const fs::path& p) {
  std::vector<char> acl(4096);
  const ssize_t n = ::getxattr(p.c_str(), "system.posix_acl_access", acl.data(), acl.size());
  // getxattr gives the length used, or -1 on failure. Cutting the buffer to that length keeps the
  // unused zeros of the 4096 bytes out of the comparison.
  acl.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return acl;
}

// Test names carry the case's number and what it does, not its bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.what;
}

// Bytes of every output of an ordinary run, per kind of maps.
class ReferenceRuns {
 public:
  // Runs terrain-gen at most once per kind of maps, the first time one of its outputs is asked
  // for, and reads a file when a case first needs it. The returned reference stays valid as more
  // entries come in, because std::map does not move its elements.
  const std::string& output(Maps maps, const std::string& file) {
    auto& run = runs_[maps];
    // A null pointer means that this kind of maps has not been run yet; operator[] has just
    // created the entry.
    if (!run) {
      run = std::make_unique<TempDir>("process_boundary_reference");
      putMaps(run->path() / "resources" / "maps", maps);
      // Run directly and without a limit, injector or earlier outputs, so that what a case gets
      // under its special conditions is compared with an undisturbed result.
      const RunResult r = runTerrainGen(run->path());
      EXPECT_EQ(r.status, 0) << r.err;
    }
    auto& bytes = files_[{maps, file}];
    // Empty stands for "not read yet". The folder must still exist here, perhaps many cases after
    // its run.
    if (bytes.empty()) bytes = readFileText(run->path() / "resources" / "maps" / file);
    return bytes;
  }

 private:
  // Owns the folders of the reference runs for as long as the fixture's static object lives, since
  // output() may read from them at any later time.
  std::map<Maps, std::unique_ptr<TempDir>> runs_;
  std::map<std::pair<Maps, std::string>, std::string> files_;
};

// Tries it out instead of trusting the user id, because root in a container may lack
// CAP_SYS_ADMIN. It asks for a mount and a PID namespace together, which covers what the unshare
// cases use.
bool canUseNamespaces() {
  const TempDir dir("process_boundary_probe");
  return runShell(dir.path(), "unshare -m -p -f true").status == 0;
}

// Uses lstat, so a symbolic link reports itself and not its target. An output that was still a
// link would then show S_IFLNK and fail the comparison with S_IFREG.
mode_t modeOf(const fs::path& p) {
  struct stat info {};
  EXPECT_EQ(::lstat(p.c_str(), &info), 0) << p;
  return info.st_mode;
}

// A regular expression for the path in an error message, whatever the scratch folder is called, as
// long as it has no spaces. The read errors name the path twice, which is why the patterns insert
// this twice.
const std::string hawaiiPng = "[^ ]*/resources/maps/Hawaii\\.png";

// The table of cases. Each command runs in the scratch folder with the maps under resources/maps
// and must append to "status" in that folder, also after a cd, hence "../status" or
// "$OLDPWD/status" in some. Where a run may hang, a timeout turns that into status 124, which no
// case expects.
std::vector<Case> cases() {
  return {
      {.name = "StandardErrorClosed",
       .what = "1: standard error closed",
       .command = R"("$TG" 2>&- >out; echo $? >>status)",
       .statuses = "0\n",
       .logSeen = false,
       .check =
           [](const fs::path& root, const fs::path&) {
             // With descriptor 2 closed, the next file that a process opens may be given that
             // number. Comparing the whole of standard output shows that the success line arrived
             // and that nothing else was written there.
             EXPECT_EQ(readFileText(root / "out"), "Terrain maps generated successfully\n");
           }},
      {.name = "BothReadersGone",
       .what = "2: the reader of both streams gone after one line",
       .command = R"({ "$TG"; echo $? >>status; } 2>&1 | head -n 1 >/dev/null)",
       .statuses = "0\n",
       .logSeen = false},
      {.name = "OutputReaderGone",
       .what = "2: the reader of standard output gone",
       .command = R"({ "$TG"; echo $? >>status; } | true)",
       .statuses = "0\n"},
      {.name = "OutputFull",
       .what = "2: standard output on a full device",
       .command = R"("$TG" >/dev/full 2>log; echo $? >>status)",
       .statuses = "0\n",
       .logSeen = false,
       .check =
           [](const fs::path& root, const fs::path&) {
             // The command sends standard error to this file, so the general log check is off and
             // the message is looked up here. A success line that cannot be written is reported
             // but leaves the exit status at 0.
             const std::string log = readFileText(root / "log");
             EXPECT_NE(log.find("failed to write the success line: no space left on device"),
                       std::string::npos)
                 << log;
           }},
      {.name = "FileSizeLimit",
       .what = "3: a file size limit that Hawaii's files exceed",
       // 64 blocks of 512 or 1024 bytes, as the shell counts them: more than a 40x30 map's
       // files, less than Hawaii's 90 kB grid.
       .command = R"(ulimit -f 64; "$TG"; echo $? >>status)",
       .statuses = "1\n",
       .failures = {{"Hawaii",
                     "^failed to write main map for Hawaii: write [^ ]*/Hawaii\\.bin: file too "
                     "large$"}},
       .setup =
           [](const fs::path&, const fs::path& mapsDir) {
             // 300 x 300 gives 90,000 cells, beyond both 64 x 512 = 32,768 and 64 x 1024 = 65,536
             // bytes, so the limit hits the main map whichever block size the shell uses. The
             // default action of SIGXFSZ would end the process, whereas the case expects status 1
             // and the other maps complete.
             writeFileBytes(mapsDir / "Hawaii.png", smallMapPng(300, 300));
           }},
      {.name = "FifoInput",
       .what = "4: Hawaii.png is a FIFO",
       .command = R"(timeout 120 "$TG"; echo $? >>status)",
       .statuses = "1\n",
       .failures = {{"Hawaii", "^failed to read map file " + hawaiiPng + ": open " + hawaiiPng +
                                   ": not a regular file$"}},
       .setup =
           [](const fs::path&, const fs::path& mapsDir) {
             // putMaps has already written a PNG under this name, and mkfifo fails on a name that
             // exists.
             fs::remove(mapsDir / "Hawaii.png");
             // Nobody writes to the FIFO, so a plain blocking open for reading would wait until
             // the timeout, and the status would be 124 instead of 1.
             ASSERT_EQ(::mkfifo((mapsDir / "Hawaii.png").c_str(), 0644), 0);
           }},
      {.name = "DeviceInput",
       .what = "5: Hawaii.png links to /dev/zero",
       // The limit only bounds what a reader of the device could take.
       .command = sanitized ? R"(timeout 120 "$TG"; echo $? >>status)"
                            : R"(ulimit -v 4000000; timeout 120 "$TG"; echo $? >>status)",
       .statuses = "1\n",
       .failures = {{"Hawaii", "^failed to read map file " + hawaiiPng + ": open " + hawaiiPng +
                                   ": not a regular file$"}},
       .setup =
           [](const fs::path&, const fs::path& mapsDir) {
             fs::remove(mapsDir / "Hawaii.png");
             // Opening the link reaches the device, which has no end. The expected message shows
             // that the type of the opened target counts, not that of the name in the folder.
             fs::create_symlink("/dev/zero", mapsDir / "Hawaii.png");
           }},
      {.name = "InputLargerThanMemory",
       .what = "5: Hawaii.png is 2 GB, more than an address-space limit leaves",
       .command = R"(ulimit -v 1000000; "$TG"; echo $? >>status)",
       .statuses = "1\n",
       .failures = {{"Hawaii", "^failed to read map file " + hawaiiPng + ": read " + hawaiiPng +
                                   ": the file is 2048 MiB; only [0-9]+ MiB of memory are "
                                   "available$"}},
       .needsAddressLimit = true,
       .setup =
           [](const fs::path&, const fs::path& mapsDir) {
             // 2 << 30 bytes are the 2048 MiB of the message, while ulimit -v 1000000 counts KiB
             // and leaves less than 977 MiB in all. The amount still available varies, so the
             // pattern accepts any number there.
             fs::resize_file(mapsDir / "Hawaii.png", std::uintmax_t{2} << 30);  // sparse
           }},
      {.name = "TrailingDataHeldOnce",
       .what = "6: Hawaii.png has 512 MiB after IEND and is held once",
       .command = R"("$TG"; echo $? >>status)",
       .statuses = "0\n",
       .setup =
           [](const fs::path&, const fs::path& mapsDir) {
             const fs::path png = mapsDir / "Hawaii.png";
             // Growing the file adds zeros after IEND, which a decoder does not look at, so the
             // map must still succeed with its usual outputs. The disk is barely used, but a
             // reader that takes the whole file holds 512 MiB.
             fs::resize_file(png, fs::file_size(png) + (std::uintmax_t{512} << 20));
           },
       .check =
           [](const fs::path&, const fs::path&) {
  // ThreadSanitizer keeps shadow memory for every byte read into the buffer.
#if !defined(__SANITIZE_THREAD__)
             rusage children{};
             // RUSAGE_CHILDREN gives the peak of the largest child waited for so far, not a sum.
             // Children of earlier cases in the same process count as well.
             ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
             // ru_maxrss is in KiB on Linux, so 768 << 10 is 768 MiB. One copy of the 512 MiB fits
             // below that with room for the work itself; two copies, 1024 MiB, do not.
             EXPECT_LT(children.ru_maxrss, 768L << 10) << "KiB at the peak of a child";
#endif
           }},
      {.name = "AddressSpaceLimit",
       // About twice what the batch needs (bench/README.md), far less than 16 malloc arenas of
       // 64 MiB and 25 stacks of 8 MiB would reserve.
       .what = "7: the shipped maps under ulimit -v 500000",
       .command = R"(ulimit -v 500000; "$TG"; echo $? >>status)",
       .statuses = "0\n",
       .maps = Maps::shipped,
       .needsAddressLimit = true},
      {.name = "CgroupVersion1",
       .what = "8: a version 1 memory cgroup of 100 MiB, Hawaii needing more",
       .command = R"(unshare -m sh -c 'mount -t tmpfs none /sys/fs/cgroup &&
                      mkdir /sys/fs/cgroup/memory &&
                      echo 104857600 >/sys/fs/cgroup/memory/memory.limit_in_bytes &&
                      echo 0 >/sys/fs/cgroup/memory/memory.usage_in_bytes &&
                      "$TG"; echo $? >>status')",
       .statuses = "1\n",
       .failures = hawaiiRefusedAt100MiB,
       .needsNamespaces = true,
       .setup = plantLargeHawaii},
      {.name = "LinksAndSetIdInOutputsPlaces",
       .what = "9: links and a set-user-ID file in the outputs' places",
       .command = R"(umask 022; "$TG"; echo $? >>status)",
       .statuses = "0\n",
       .setup =
           [](const fs::path& root, const fs::path& mapsDir) {
             // The target holds a single known byte and an unusual mode, so writing through the
             // link or changing the mode through it would both show.
             writeFileBytes(root / "target", {'t'});
             ASSERT_EQ(::chmod((root / "target").c_str(), 04755), 0);
             fs::remove(mapsDir / "Hawaii.bin");
             fs::create_symlink(root / "target", mapsDir / "Hawaii.bin");
             fs::remove(mapsDir / "Orkney.bin");
             fs::create_symlink("/dev/null", mapsDir / "Orkney.bin");
             // Globe.bin stays a regular file but gets the set-user-ID bit and a mode other than
             // the default, to tell apart which bits a new output takes over.
             ASSERT_EQ(::chmod((mapsDir / "Globe.bin").c_str(), 04750), 0);
           },
       .check =
           [](const fs::path& root, const fs::path& mapsDir) {
             // 0644 is what umask 022 leaves of 0666. The link's target has 0755, so this also
             // shows that the mode was not taken from behind the link.
             EXPECT_EQ(modeOf(mapsDir / "Hawaii.bin"), S_IFREG | 0644);
             EXPECT_EQ(modeOf(mapsDir / "Orkney.bin"), S_IFREG | 0644);
             // The permissions 0750 carry over from the earlier output, but the set-user-ID bit
             // does not.
             EXPECT_EQ(modeOf(mapsDir / "Globe.bin"), S_IFREG | 0750);
             // The link was replaced and not followed: the target keeps its mode, its set-user-ID
             // bit and, on the next line, its content.
             EXPECT_EQ(modeOf(root / "target"), S_IFREG | 04755);
             EXPECT_EQ(readFileText(root / "target"), "t");
             // Following Orkney.bin's link and renaming over its target would have turned the
             // system's null device into a regular file.
             EXPECT_EQ(modeOf("/dev/null") & S_IFMT, S_IFCHR);
           }},
      {.name = "RenameFailsPartWay",
       .what = "10: a bind mount over HawaiiMini.bin, whose rename fails",
       .command = R"(unshare -m sh -c 'mount --bind other resources/maps/HawaiiMini.bin &&
                      "$TG"; echo $? >>status')",
       .statuses = "1\n",
       .failures = {{"Hawaii",
                     "^failed to write mini map for Hawaii: rename [^ ]*/HawaiiMini\\.bin: "
                     "device or resource busy$"}},
       .needsNamespaces = true,
       .setup = [](const fs::path& root,
                   const fs::path&) { writeFileBytes(root / "other", {'o'}); }},
      {.name = "TwoRunsInPidNamespaces",
       .what = "11: two runs at once, each the first process of its own PID namespace",
       .command = R"(for run in 1 2; do
                       { unshare -p -f "$TG"; echo $? >>status; } >/dev/null &
                     done; wait)",
       .statuses = "0\n0\n",
       .maps = Maps::small,
       .needsNamespaces = true},
      {.name = "StoppedBetweenRenamesBesideAnotherRun",
       .what = "12: a run stopped between two renames of Hawaii while a run on another Hawaii "
               "writes everything",
       .command = waitStopped + R"(
           LD_PRELOAD="$FAULTS" TERRAIN_FAULT_STOP_AFTER=HawaiiThumb.webp "$TG" 2>first.log &
           first=$!
           stopped $first
           cp other-Hawaii.png resources/maps/.new && mv resources/maps/.new resources/maps/Hawaii.png
           "$TG" 2>second.log & second=$!
           sleep 2; kill -CONT $first
           wait $first; echo $? >>status; wait $second; echo $? >>status)",
       .statuses = "0\n0\n",
       .logSeen = false,
       .setup =
           [](const fs::path& root, const fs::path&) {
             // Kept outside the maps folder until the first run is stopped. The command then
             // copies it to a dot name and renames it, so the second run sees either the old or
             // the new Hawaii and no half-written one. The outputs at the end must be those of the
             // new one.
             writeFileBytes(root / "other-Hawaii.png", otherHawaiiPng());
           },
       .expected = Maps::smallOtherHawaii},
      {.name = "LockFilesRemovedWhileRunning",
       .what = "13: every lock file removed again and again while the run writes",
       .command = R"("$TG" & run=$!
           while kill -0 $run 2>/dev/null; do rm -f resources/maps/.terrain-gen.*lock; done
           wait $run; echo $? >>status)",
       .statuses = "0\n"},
      {.name = "FolderLinkSwitchedMidRun",
       .what = "14: resources/maps a link switched to another folder while the run writes",
       .command = waitStopped + R"(
           LD_PRELOAD="$FAULTS" TERRAIN_FAULT_STOP_AFTER=HawaiiThumb.webp "$TG" & run=$!
           stopped $run
           ln -s maps-b resources/maps.new && mv -T resources/maps.new resources/maps
           kill -CONT $run; wait $run; echo $? >>status
           ln -s maps-a resources/maps.new && mv -T resources/maps.new resources/maps)",
       .statuses = "0\n",
       .setup =
           [](const fs::path& root, const fs::path& mapsDir) {
             // The folder becomes maps-a, maps-b gets a copy of its inputs and earlier outputs,
             // and resources/maps becomes a link to maps-a. The link's target is relative to
             // resources, like the one that the command puts in its place. At the end the command
             // points the link back, so the general checks find this run's outputs in maps-a.
             fs::rename(mapsDir, root / "resources" / "maps-a");
             fs::copy(root / "resources" / "maps-a", root / "resources" / "maps-b");
             fs::create_directory_symlink("maps-a", mapsDir);
           },
       .check =
           [](const fs::path& root, const fs::path&) {
             // maps-b was behind the link for the second half of the run. It must hold no dot
             // files, and everything in it except the PNGs must still be the earlier run's: a run
             // stays with the folder it started in.
             for (const auto& entry : fs::directory_iterator(root / "resources" / "maps-b")) {
               const std::string name = entry.path().filename();
               EXPECT_FALSE(name.starts_with(".")) << name;
               if (!name.ends_with(".png")) {
                 EXPECT_EQ(readFileText(entry.path()), oldContent(name));
               }
             }
           }},
      {.name = "AclKept",
       .what = "15: an output with an access ACL",
       .command = R"("$TG"; echo $? >>status)",
       .statuses = "0\n",
       .setup =
           [](const fs::path&, const fs::path& mapsDir) {
             // This list gives the owning group r-- under a mask of rw-. For a file with such a
             // list the group bits of the mode show the mask, so stat reports 0660, and copying
             // the mode alone would give the group write access that the list denies.
             const fs::path mini = mapsDir / "HawaiiMini.bin";
             ASSERT_EQ(::chmod(mini.c_str(), 0640), 0);
             ASSERT_EQ(
                 runShell(mapsDir, "setfacl -m g::r--,u:nobody:rw-,m::rw- HawaiiMini.bin").status,
                 0);
           },
       .check =
           [](const fs::path& root, const fs::path& mapsDir) {
             // The same list as one set on a fresh file, not the group's rw- of the mask.
             const fs::path probe = root / "probe";
             // The probe goes through the same chmod and setfacl as the output did, so the
             // expected bytes come from the system and need not be written out here.
             writeFileBytes(probe, {'p'});
             ASSERT_EQ(::chmod(probe.c_str(), 0640), 0);
             ASSERT_EQ(runShell(root, "setfacl -m g::r--,u:nobody:rw-,m::rw- probe").status, 0);
             EXPECT_EQ(accessAcl(mapsDir / "HawaiiMini.bin"), accessAcl(probe));
             // Two files without a list would compare equal, so the line above proves something
             // only if the probe really has one.
             EXPECT_FALSE(accessAcl(probe).empty());
             EXPECT_EQ(modeOf(mapsDir / "HawaiiMini.bin"), modeOf(probe));
           },
       .unavailable = [] { return unlessCommand("setfacl"); }},
      {.name = "NonBlockingLogPipeReadLate",
       .what = "16: standard error a small non-blocking pipe read a second late, Hawaii missing",
       .command = R"(python3 -c '
import fcntl, os, subprocess, time
r, w = os.pipe()
fcntl.fcntl(w, 1031, 4096)  # F_SETPIPE_SZ
fcntl.fcntl(w, fcntl.F_SETFL, fcntl.fcntl(w, fcntl.F_GETFL) | os.O_NONBLOCK)
run = subprocess.Popen([os.environ["TG"]], stdout=subprocess.DEVNULL, stderr=w)
os.close(w)
time.sleep(1)
log = b""
while chunk := os.read(r, 65536):
    log += chunk
run.wait()
open("status", "a").write("%d\n" % run.returncode)
os.write(2, log)
')",
       .statuses = "1\n",
       .failures = {{"Hawaii", "^failed to read map file " + hawaiiPng + ": open " + hawaiiPng +
                                   ": no such file or directory$"}},
       .setup = [](const fs::path&,
                   const fs::path& mapsDir) { fs::remove(mapsDir / "Hawaii.png"); },
       .checkLog =
           [](const std::string& log) {
             // Every map has its summary line, the failed Hawaii included. On a full non-blocking
             // pipe a write fails with EAGAIN, and lines given up at that point would be missing
             // from this count.
             EXPECT_EQ(logMessagesStartingWith(log, "Summary: ").size(), terrain::maps.size());
             EXPECT_EQ(fatalLines(log).size(), 1U) << log;
           }},
      {.name = "PlantedTemporaryNames",
       .what = "17: a sticky world-writable folder where each run's token is planted at once",
       .command = R"("$TG" & run=$!
           while kill -0 $run 2>/dev/null; do
             for lock in resources/maps/.terrain-gen.*.lock; do
               token=${lock##*/.terrain-gen.}; token=${token%.lock}
               [ ${#token} = 16 ] || continue
               for map in Globe Hawaii Orkney BalticSea SeaOfJapan; do
                 : >"resources/maps/.${map}Mini.bin.$token.tmp"
               done
             done
           done
           wait $run; echo $? >>status)",
       .statuses = "0\n",
       .setup = [](const fs::path&,
                   const fs::path& mapsDir) { ASSERT_EQ(::chmod(mapsDir.c_str(), 01777), 0); }},
      {.name = "LibwebpThreadsCannotStart",
       .what = "18: libwebp's own threads cannot start",
       .command = R"(LD_PRELOAD="$FAULTS" TERRAIN_FAULT_LIBWEBP_THREADS=1 "$TG"; echo $? >>status)",
       .statuses = "0\n"},
      {.name = "SpecialFilesInOutputsPlaces",
       .what = "19: a FIFO without a reader, a socket and a device without a driver in outputs' "
               "places",
       .command = R"(timeout 120 "$TG"; echo $? >>status)",
       .statuses = "0\n",
       .setup =
           [](const fs::path&, const fs::path& mapsDir) {
             // Each special file takes the place of an earlier output, which has to go first
             // because mkfifo, bind and mknod refuse a name that exists.
             fs::remove(mapsDir / "HawaiiMini.bin");
             ASSERT_EQ(::mkfifo((mapsDir / "HawaiiMini.bin").c_str(), 0644), 0);
             fs::remove(mapsDir / "Orkney.bin");
             // The socket's file stays behind when the Python process ends. Binding by the bare
             // name inside mapsDir keeps it within the roughly 100 bytes that a Unix socket
             // address allows, however long the scratch folder's path is.
             ASSERT_EQ(runShell(mapsDir,
                                "python3 -c 'import socket; "
                                "socket.socket(socket.AF_UNIX).bind(\"Orkney.bin\")'")
                           .status,
                       0);
             fs::remove(mapsDir / "GlobeThumb.webp");
             // Major 240 is for local use: no driver answers it.
             ASSERT_EQ(
                 ::mknod((mapsDir / "GlobeThumb.webp").c_str(), S_IFCHR | 0644, ::makedev(240, 0)),
                 0);
           },
       .check =
           [](const fs::path&, const fs::path& mapsDir) {
             // Opening these for writing would block on the FIFO and fail on the other two. Each
             // must have been replaced by a regular file, and the general check compares the
             // contents.
             for (const char* file : {"HawaiiMini.bin", "Orkney.bin", "GlobeThumb.webp"}) {
               EXPECT_EQ(modeOf(mapsDir / file) & S_IFMT, S_IFREG) << file;
             }
           },
       .needsRoot = true},
      {.name = "ControlCharactersInThePath",
       .what = "20: a working folder whose name holds a newline and bytes 0xFF 0xFE, Hawaii "
               "missing",
       .command = R"(d=$(printf 'odd\nname\377\376'); mkdir "$d" && mv resources "$d/" &&
           (cd "$d" && "$TG"; echo $? >>../status); mv "$d/resources" . && rmdir "$d")",
       .statuses = "1\n",
       .failures = {{"Hawaii",
                     "^failed to read map file [^ ]*/odd\\\\nname\\\\xff\\\\xfe/resources/maps/"
                     "Hawaii\\.png: open .*: no such file or directory$"}},
       .setup = [](const fs::path&,
                   const fs::path& mapsDir) { fs::remove(mapsDir / "Hawaii.png"); },
       .checkLog =
           [](const std::string& log) {
             std::istringstream lines(log);
             for (std::string line; std::getline(lines, line);) {
               // The newline in the folder's name must reach the log as a backslash and an n.
               // Written raw, it would start a second line without a timestamp.
               EXPECT_TRUE(hasTimestamp(line)) << "a message split over lines: " << line;
             }
             EXPECT_EQ(logMessagesStartingWith(log, "Summary: ").size(), terrain::maps.size());
             EXPECT_EQ(fatalLines(log).size(), 1U);
           }},
      {.name = "FolderForbidsCreating",
       .what = "21: a folder where the user may write the earlier outputs but create nothing",
       .command =
           R"(setpriv --reuid=nobody --regid=nogroup --clear-groups "$TG"; echo $? >>status)",
       .statuses = "1\n",
       .failures = everyMapFails(
           "^failed to write main map for {}: create a file in [^ ]*/resources/maps: permission "
           "denied$"),
       .setup =
           [](const fs::path& root, const fs::path& mapsDir) {
             // With 0666 the other user could overwrite the earlier outputs in place, so the case
             // shows that this is not done when no new file can be made: all maps fail and keep
             // what they had.
             for (const auto& entry : fs::directory_iterator(mapsDir)) {
               ASSERT_EQ(::chmod(entry.path().c_str(), 0666), 0);
             }
             // Walks from mapsDir over resources to the scratch folder itself and stops before its
             // parent. The other user needs to search all three, or the run would fail on reading
             // the maps and not on creating a file. Without write permission for others on
             // mapsDir, creating stays forbidden.
             for (fs::path p = mapsDir; p != root.parent_path(); p = p.parent_path()) {
               ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
             }
           },
       .needsRoot = true,
       .unavailable = [] { return unlessCommand("setpriv"); }},
      {.name = "TemporaryNamesPastPathMax",
       .what = "22: a working path so long that only the temporary files' paths pass PATH_MAX",
       // The folder's path is 4066 bytes: every output's path fits in PATH_MAX, every temporary
       // file's (23 bytes longer than its output's) does not.
       .command = R"(d=$(python3 -c '
import os
parts, left = [], 4066 - len(os.getcwd() + "/") - len("/resources/maps")
while left > 0:
    part = min(left, 200) if left - min(left, 200) != 1 else 199
    parts.append("d" * part); left -= part + 1
print("/".join(parts))') && mkdir -p "$d" && mv resources "$d/" &&
           (cd "$d" && "$TG"; echo $? >>"$OLDPWD/status"); mv "$d/resources" .)",
       .statuses = "0\n"},
      {.name = "AppendOnlyFolder",
       .what = "23: an append-only folder",
       .command =
           R"(chattr +a resources/maps && "$TG"; echo $? >>status; chattr -a resources/maps)",
       .statuses = "1\n",
       .failures = everyMapFails(
           "^failed to write main map for {}: rename in [^ ]*/resources/maps: operation not "
           "permitted$"),
       .needsRoot = true,
       .unavailable =
           [] {
             // The flag needs both a capability and support from the file system, so it is tried
             // on a real folder. It is taken off again because nothing can be removed from a
             // folder that has it.
             const TempDir probe("process_boundary_probe");
             return runShell(probe.path(), "mkdir d && chattr +a d && chattr -a d").status == 0
                        ? ""
                        : "no append-only folders here";
           }},
      {.name = "UsersOwnDotFiles",
       .what = "24: the user's own files of the temporary files' shape, and a real leftover",
       .command = R"("$TG"; echo $? >>status)",
       .statuses = "0\n",
       .setup =
           [](const fs::path&, const fs::path& mapsDir) {
             // Three names of the shape .NAME.TOKEN.tmp. The first two do not belong to an output,
             // since Globe.png is an input, and are listed in leftAlone. The third names the
             // output Globe.bin and is not listed, so the search for leftovers fails unless the
             // run removes it.
             for (const char* name :
                  {".thesis-draft.odt.00000000deadbeef.tmp", ".Globe.png.0000000000000001.tmp",
                   ".Globe.bin.00000000000000aa.tmp"}) {
               writeFileBytes(mapsDir / name, {'u'});
             }
           },
       .leftAlone = {".thesis-draft.odt.00000000deadbeef.tmp", ".Globe.png.0000000000000001.tmp"}},
      {.name = "TimeZoneFifo",
       .what = "25: TZ names a FIFO nobody writes",
       .command = R"(mkfifo zone && TZ=":$PWD/zone" timeout 60 "$TG"; echo $? >>status)",
       .statuses = "0\n"},
      {.name = "CgroupPageCache",
       .what = "26: a memory cgroup of 1 GiB mostly clean page cache, Hawaii needing 169 MiB",
       .command = R"(unshare -m sh -c 'mount -t tmpfs none /sys/fs/cgroup &&
                      echo 1073741824 >/sys/fs/cgroup/memory.max &&
                      echo 943718400 >/sys/fs/cgroup/memory.current &&
                      printf "anon 94371840\ninactive_file 838860800\n" >/sys/fs/cgroup/memory.stat &&
                      "$TG"; echo $? >>status')",
       .statuses = "1\n",
       // Let through the memory check, it fails where its few bytes of data end.
       .failures = {{"Hawaii", "^failed to generate map for Hawaii: failed to decode PNG"}},
       .needsNamespaces = true,
       .setup = plantLargeHawaii},
      {.name = "CgroupVersion1LimitAbove",
       .what = "27: a version 1 memory cgroup limit of 100 MiB on a group above the process's",
       .command = R"(unshare -m sh -c 'mount -t tmpfs none /sys/fs/cgroup &&
                      mkdir /sys/fs/cgroup/memory &&
                      echo 9223372036854771712 >/sys/fs/cgroup/memory/memory.limit_in_bytes &&
                      echo 0 >/sys/fs/cgroup/memory/memory.usage_in_bytes &&
                      echo hierarchical_memory_limit 104857600 >/sys/fs/cgroup/memory/memory.stat &&
                      "$TG"; echo $? >>status')",
       .statuses = "1\n",
       .failures = hawaiiRefusedAt100MiB,
       .needsNamespaces = true,
       .setup = plantLargeHawaii},
      {.name = "ReadsAndWritesInterrupted",
       .what = "28: every other read and write of a file cut by a signal",
       .command = R"(LD_PRELOAD="$FAULTS" TERRAIN_FAULT_EINTR=1 "$TG"; echo $? >>status)",
       .statuses = "0\n"},
      {.name = "NoExchangeOfNames",
       .what = "29: a file system that cannot exchange two names",
       .command = R"(LD_PRELOAD="$FAULTS" TERRAIN_FAULT_NO_EXCHANGE=1 "$TG"; echo $? >>status)",
       .statuses = "0\n"},
      {.name = "TemporaryFileTakenByACleanUp",
       .what = "30: new temporary files found locked by another run's clean-up, and removed",
       .command = R"(LD_PRELOAD="$FAULTS" TERRAIN_FAULT_TEMP_LOCK=taken "$TG"; echo $? >>status)",
       .statuses = "0\n"},
      {.name = "TemporaryFileRemovedBeforeItsLock",
       .what = "31: new temporary files removed by a clean-up just before their lock is taken",
       .command = R"(LD_PRELOAD="$FAULTS" TERRAIN_FAULT_TEMP_LOCK=removed "$TG"; echo $? >>status)",
       .statuses = "0\n"},
      {.name = "RealCgroupTooSmallForAllAtOnce",
       .what = "32: six 4096x4096 maps in a real memory cgroup of 120 MiB, each fitting alone",
       .command = R"sh(g=/sys/fs/cgroup/memory$(sed -n 's/^[0-9]*:memory://p' /proc/self/cgroup)
           mkdir "$g/terrain-gen-test-$$" &&
           echo 125829120 >"$g/terrain-gen-test-$$/memory.limit_in_bytes" &&
           echo $$ >"$g/terrain-gen-test-$$/cgroup.procs" &&
           { "$TG"; echo $? >>status; }
           echo $$ >"$g/cgroup.procs"; rmdir "$g/terrain-gen-test-$$")sh",
       .statuses = "0\n",
       .maps = Maps::sixLarge,
       .needsRoot = true,
       .unavailable =
           [] {
             // Makes and removes a group below the process's own, as the command will do. Without
             // a version 1 memory hierarchy the mkdir finds no parent folder and fails, which
             // skips the case.
             return runShell(
                        fs::temp_directory_path(),
                        R"sh(g=/sys/fs/cgroup/memory$(sed -n 's/^[0-9]*:memory://p' /proc/self/cgroup)
                                  mkdir "$g/terrain-gen-probe-$$" && rmdir "$g/terrain-gen-probe-$$")sh")
                                .status == 0
                        ? ""
                        : "no version 1 memory cgroup that can be made here";
           },
       .needsUnsanitized = true},
      {.name = "CgroupVersion2LimitAbove",
       .what = "33: a version 2 memory.max of 100 MiB on the process's group or the one above it, "
               "none at the top",
       .command = R"sh(p=$(sed -n 's/^0:://p' /proc/self/cgroup)
           parent=${p%/*}; [ -n "$parent" ] || parent=$p
           unshare -m sh -c "mount -t tmpfs none /sys/fs/cgroup &&
                      mkdir -p /sys/fs/cgroup$p &&
                      echo max >/sys/fs/cgroup$p/memory.max &&
                      echo 104857600 >/sys/fs/cgroup$parent/memory.max &&
                      echo 0 >/sys/fs/cgroup$parent/memory.current &&
                      \"\$TG\"; echo \$? >>status")sh",
       .statuses = "1\n",
       .failures = hawaiiRefusedAt100MiB,
       .needsNamespaces = true,
       .setup = plantLargeHawaii,
       .unavailable =
           [] {
             // The line "0::/" means that the process is in the top group, and the case needs a
             // group below it to hold the limit. For /a/b the command limits /a and leaves /a/b at
             // max; for /a it limits /a itself, as the group above would be the top.
             return readFileText("/proc/self/cgroup").find("0::/\n") == std::string::npos
                        ? ""
                        : "the process's cgroup is the top of its hierarchy";
           }},
  };
}

// Runs one Case per test. GoogleTest makes a new fixture object each time, so what the cases share
// has to be static.
class ProcessBoundary : public ::testing::TestWithParam<Case> {
 protected:
  // One object for all cases in the process, so that the reference for a kind of maps is made once
  // and not again for each case.
  static inline ReferenceRuns reference;
};

// Skips what cannot run here, plants the maps and the earlier outputs, applies the case's setup
// and runs its command. Then it checks the exit statuses, the log, all the outputs, leftover dot
// files and finally the case's own conditions. Most checks are EXPECTs, so one failure does not
// hide the others.
TEST_P(ProcessBoundary, EveryOutputWholeAndFromOneRun) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.what);
  // The user id is tested first, so the probe with unshare runs just for root.
  if (c.needsNamespaces && !(::geteuid() == 0 && canUseNamespaces())) {
    GTEST_SKIP() << "unshare needs root with CAP_SYS_ADMIN";
  }
  if (c.needsAddressLimit && sanitized) {
    GTEST_SKIP() << "a sanitizer build reserves terabytes of address space: no ulimit -v";
  }
  if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root";
  if (c.needsUnsanitized && sanitized) {
    GTEST_SKIP() << "a sanitizer's own memory is not in the maps' estimates";
  }
  if (c.unavailable) {
    // Comes after the cheaper conditions because it may start a shell.
    if (const std::string why = c.unavailable(); !why.empty()) GTEST_SKIP() << why;
  }
  ::setenv("FAULTS", TERRAIN_FAULT_INJECTOR, 1);
  // The preloaded injector comes before the sanitizer's runtime, which it does not replace.
  if (const char* asan = std::getenv("ASAN_OPTIONS");
      asan == nullptr ||
      std::string_view(asan).find("verify_asan_link_order") == std::string::npos) {
    ::setenv("ASAN_OPTIONS",
             (std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
  }
  const TempDir scratch("process_boundary_test");
  const fs::path root = scratch.path();
  const fs::path mapsDir = root / "resources" / "maps";
  putMaps(mapsDir, c.maps);
  // Planted for all maps, also those expected to succeed: the run then has to replace existing
  // files, and an output that it skipped is seen to have the old content.
  for (std::string_view name : terrain::maps) {
    for (const char* suffix : suffixes) {
      const std::string file = std::string(name) + suffix;
      const std::string old = oldContent(file);
      writeFileBytes(mapsDir / file, std::vector<std::uint8_t>(old.begin(), old.end()));
    }
  }
  // Must follow the planting, since many setups remove or replace one of those files.
  if (c.setup) c.setup(root, mapsDir);

  const RunResult shell = runShell(root, c.command);
  // The shell's standard error is shown on a mismatch, as it may explain a command that failed
  // before it reached terrain-gen.
  EXPECT_EQ(readFileText(root / "status"), c.statuses) << shell.err;
  if (c.logSeen) {
    std::map<std::string, std::string> failed;
    for (const std::string& line : failedMapLines(shell.err)) {
      std::smatch m;
      // The whole line must match, so a message in another form stops the test here and is not
      // passed over.
      ASSERT_TRUE(std::regex_match(line, m, std::regex("Failed Map: (\\w+), error: (.*)"))) << line;
      failed[m[1]] = m[2];
    }
    // Compared before the loop below, because failed[name] there inserts an empty entry for a map
    // that is missing. The equal count and a match for each expected name together mean that
    // exactly the expected maps failed.
    EXPECT_EQ(failed.size(), c.failures.size()) << shell.err;
    for (const auto& [name, pattern] : c.failures) {
      // Searches instead of matching the whole message, so a pattern can leave its end open, as
      // the one for the PNG decoding failure does. Patterns anchor themselves with ^ and $ where
      // the full text matters.
      EXPECT_TRUE(std::regex_search(failed[name], std::regex(pattern)))
          << name << ": " << failed[name];
    }
    if (c.checkLog) c.checkLog(shell.err);
  }

  for (std::string_view name : terrain::maps) {
    // Decided per map, not per file: a failed map must keep all three earlier outputs, even when
    // the failure came at its second file, as with the bind mount over HawaiiMini.bin.
    const bool failed = c.failures.contains(std::string(name));
    for (const char* suffix : suffixes) {
      const std::string file = std::string(name) + suffix;
      // Anything but a regular file (a FIFO left in place) is not read: it could block.
      if (!fs::is_regular_file(fs::symlink_status(mapsDir / file))) {
        ADD_FAILURE() << file << " is not a regular file";
        continue;
      }
      const std::string content = readFileText(mapsDir / file);
      // The two branches are a temporary and a reference, so the result is a temporary string in
      // both cases, and binding it to `expected` keeps it alive to the end of the loop's body.
      const std::string& expected =
          failed ? oldContent(file) : reference.output(c.expected.value_or(c.maps), file);
      // EXPECT_TRUE with a message of its own, because EXPECT_EQ would print both contents, which
      // are binary and can be large.
      EXPECT_TRUE(content == expected)
          << file << (failed ? " is not the earlier run's" : " is not this run's") << " ("
          << content.size() << " bytes, expected " << expected.size() << ")";
    }
  }
  // Collects the dot files that the case does not list, which covers temporary and lock files
  // alike. Collecting them first lets one failure name them all.
  std::vector<std::string> stray;
  for (const auto& entry : fs::directory_iterator(mapsDir)) {
    const std::string name = entry.path().filename();
    if (name.starts_with(".") &&
        std::find(c.leftAlone.begin(), c.leftAlone.end(), name) == c.leftAlone.end()) {
      stray.push_back(name);
    }
  }
  // The opposite condition: the user's own files must still be there after the run's clean-up.
  for (const std::string& name : c.leftAlone) EXPECT_TRUE(fs::exists(mapsDir / name)) << name;
  EXPECT_EQ(stray, std::vector<std::string>{});
  if (c.check) c.check(root, mapsDir);
}

// The name function makes tests selectable by what they do, such as
// Cases/ProcessBoundary.EveryOutputWholeAndFromOneRun/FifoInput, and keeps these names unchanged
// when a case is inserted.
INSTANTIATE_TEST_SUITE_P(Cases, ProcessBoundary, ::testing::ValuesIn(cases()),
                         [](const auto& test) { return test.param.name; });

}  // namespace
