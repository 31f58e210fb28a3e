// The folders that outputs are written in, and the temporary files of whole-file replacement.
//
// A folder is opened once and every later step in it (creating, renaming, putting back,
// removing, flushing) goes through that descriptor, so that a link switched or a folder renamed
// while a run writes cannot send a rename somewhere else.
//
// A temporary file is ".<file>.<token>.tmp" beside its target, the token 16 random hex digits
// drawn afresh for each file (a name that is taken means another draw). Its writer holds a lock on
// it (flock) for as long as it may still use it, so another run can tell a live writer's file from
// a leftover of one that was killed, whatever process ids or PID namespaces the writers have.
//
// A group of files that replaces one set of outputs is committed under a lock of its own, a byte
// of ".terrain-gen.lock" in the folder (an open-file-description lock), so that two runs' renames
// of the same outputs never interleave. The file goes with the last lock on it.
#pragma once

#include <sys/types.h>

#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace terrain {

// A folder's descriptor, held for the life of the process.
struct OutputFolder {
  int fd = -1;
  bool appendOnly = false;  // renames and removals there are refused (an append-only folder)
};

// The descriptor of `folder` for this run: the one pinned for it (pinOutputFolder), or else one
// opened now and kept, opened again only if the path has come to name another folder. Fails with
// the errno of opening it.
expected<OutputFolder, int> outputFolder(const std::string& folder);

// Opens `folder` now and keeps using that descriptor for it whatever becomes of the path, until
// unpinOutputFolder. Fails with the errno of opening it.
expected<OutputFolder, int> pinOutputFolder(const std::string& folder);
void unpinOutputFolder(const std::string& folder);

// A temporary file created for `name` in the folder, open for writing and locked.
struct TemporaryFile {
  std::string name;  // the temporary file's own name in the folder
  int fd = -1;
};

// Creates ".<name>.<token>.tmp" with O_EXCL (mode 0644 less the umask), locked. A name already
// taken, or one that another run's clean-up is removing, means a fresh token. Fails with errno.
expected<TemporaryFile, int> createTemporaryFile(int folder, std::string_view name);

// The commit lock of the outputs named by `key` in `folder`; released when it goes. Where the
// lock cannot be had at all (no lock file can be made there, or the file system has no such
// locks), it holds nothing and the commit goes on as it would without other runs.
class CommitLock {
 public:
  CommitLock(int folder, std::string_view key);
  CommitLock(const CommitLock&) = delete;
  CommitLock& operator=(const CommitLock&) = delete;
  ~CommitLock();

 private:
  int folder_;
  int fd_ = -1;
};

// Removes what ended writers left of the outputs in `groups` (each the names one group commits,
// its key first): only files ".<one of those names>.<16 hex digits>.tmp" that are regular files
// whose lock nobody holds, and only while the group's commit lock is free (taken here meanwhile).
// Nothing else in the folder is touched.
void removeLeftovers(int folder, std::span<const std::span<const std::string>> groups);

}  // namespace terrain
