/*
 * Each function stops at its first failing step and returns that step's error, so a commit is
 * tried only on a file that was staged.
 */
#include "support/whole_files.h"

#include <utility>

#include "write/thumbnail_file.h"

namespace terrain::test_support {

expected<void, Error> commitStagedFile(StagedFile& staged) {
  // The group is a pointer to the caller's own object and a count of one; its error wraps the
  // plain one, which is taken out here.
  if (auto done = commitStagedFiles({&staged, 1}); !done) return unexpected(done.error().error);
  return {};
}

expected<void, Error> writeWholeFile(const std::string& path, std::span<const std::uint8_t> data) {
  auto staged = stageWholeFile(path, data);
  if (!staged) return unexpected(staged.error());
  return commitStagedFile(*staged);
}

expected<ThumbnailFormat, Error> saveThumbAsWebP(const ThumbnailRaster& raster,
                                                 const std::string& outputPath) {
  auto staged = stageThumbAsWebP(raster, outputPath);
  if (!staged) return unexpected(std::move(staged.error()));
  if (auto done = commitStagedFile(staged->file); !done) return unexpected(std::move(done.error()));
  return staged->format;
}

}  // namespace terrain::test_support
