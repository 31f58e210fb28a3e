// Replacing a file so that neither a failure nor a kill can leave it half written: the new content
// goes to a temporary file beside it, which is renamed over the old one only once it is complete
// and on disk. Until then the old file, if any, is untouched.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/error.h"

namespace terrain {

// A complete temporary file waiting to replace `path`. Dropping it uncommitted removes the
// temporary file.
struct StagedFile {
  std::string path;
  std::string tempPath;  // empty once committed

  StagedFile(std::string target, std::string temp);
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();
};

// Writes `data` to `.<name>.<pid>.tmp` in the folder of `path`, flushed to disk, with the
// permission bits (and, where allowed, the owner) of the existing file, or 0644 less the umask
// for a new one. Fails, leaving nothing behind, wherever writing `path` in place would have
// failed (a folder, a file without write permission) or the data cannot be stored (a full disk,
// a file size limit). Errors name `path`, not the temporary file.
//
// A temporary file left by a killed process is removed by the next staging of the same path;
// one process stages a given path at most once at a time.
expected<StagedFile, Error> stageWholeFile(const std::string& path,
                                           std::span<const std::uint8_t> data);

// Renames the temporary file over `staged.path`. The folder is then flushed as well, so that the
// new name survives a power cut; a failure of that last flush is not reported, since the file in
// place is complete either way.
expected<void, Error> commitStagedFile(StagedFile& staged);

// Replaces `path` with a file holding exactly `data` (mode 0644 less the umask when new; an
// existing file keeps its permission bits). The replacement is atomic: on failure, or if the
// process is killed, `path` is the old file or the new one, never a part.
expected<void, Error> writeWholeFile(const std::string& path, std::span<const std::uint8_t> data);

}  // namespace terrain
