// Replacing a file so that neither a failure nor a kill can leave it half written: the new content
// goes to a temporary file beside it, which is renamed over the old one only once it is complete
// and on disk. Until then the old file, if any, is untouched. Several files can be replaced as a
// group: if one of their renames fails, the ones already done are put back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/error.h"

namespace terrain {

// A complete temporary file waiting to replace `path`, its writeback to disk under way. Dropping
// it uncommitted removes the temporary file.
struct StagedFile {
  std::string path;
  std::string tempPath;  // empty once committed
  int folder = -1;       // the folder's descriptor for the run (write/temporary_name.h)
  std::string name;      // the names in it
  std::string tempName;
  int lockFd = -1;  // holds the temporary file's lock while staged; the commit flushes through it

  StagedFile(std::string target, std::string temp);
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();
};

// Writes `data` to a temporary file in the folder of `path` (write/temporary_name.h) and starts
// its writeback to disk, which goes on while the caller does other work. Its mode: the permission
// bits and access ACL of the regular file it replaces (never set-user-ID, set-group-ID or sticky)
// and, where allowed, its owner; 0644 less the umask for a new file or one replacing anything
// else, a symbolic link included (the link is replaced, its target left alone). Only a regular
// file in `path`'s place is ever opened: a FIFO, a socket or a device there is replaced unopened.
// Fails, leaving nothing behind, wherever writing `path` in place would have failed (a folder, a
// regular file without write permission) or the data cannot be stored (a full disk, a file size
// limit); errors name `path`. A failure that is the folder's or the temporary name's names that
// instead: "create a file in <folder>: permission denied", "open <temporary path>: file name too
// long", "rename in <folder>: operation not permitted" (an append-only folder, refused before
// anything is written).
expected<StagedFile, Error> stageWholeFile(const std::string& path,
                                           std::span<const std::uint8_t> data);

// Which file of a group failed to go in place, and why.
struct CommitFailure {
  std::size_t index;
  Error error;
};

// Flushes each staged file to disk, then renames each over its path, in order, holding the
// group's commit lock (keyed by its first file's name) throughout the renames, put-backs included.
// If a flush fails (the disk full or failing), nothing is renamed and that file's index is
// returned. If a rename fails, those already done are
// undone (each old file put back, or a file that did not exist before removed again) and the
// failed one's index is returned. Where the file system cannot exchange two names (renameat2's
// RENAME_EXCHANGE; NFS, for example), an old file cannot be kept for that and the renames are
// plain. Afterwards the folders are flushed so that the new names survive a power cut; a failure
// of that flush is not reported, since the files in place are complete either way.
expected<void, CommitFailure> commitStagedFiles(std::span<StagedFile> group);

}  // namespace terrain
