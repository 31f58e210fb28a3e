#include <cerrno>
#include <cstddef>
#include <cstdio>

#include "core/file_error.h"
#include "core/logger.h"
#include "driver/batch.h"
#include "driver/command_line.h"
#include "driver/process_guard.h"

int main(int argc, char* argv[]) {
  // An argument is answered before anything else, so that nothing of the batch runs.
  if (argc > 1) return terrain::answerArguments({argv + 1, static_cast<std::size_t>(argc - 1)});
  terrain::guardProcess();  // before anything opens a file or starts a thread
  if (auto failure = terrain::loadTerrainMaps(); failure.has_value()) {
    terrain::logFatal("Error generating terrain maps: " + failure->message);
  }
  // Every map is written, and the exit status says so whatever becomes of this line. A reader
  // that has gone (`| head`) is not worth a word; any other failed write is logged.
  if (std::fputs("Terrain maps generated successfully\n", stdout) == EOF ||
      std::fflush(stdout) == EOF) {
    if (errno != EPIPE) {
      terrain::logf("failed to write the success line: {}", terrain::osReason(errno));
    }
  }
  return 0;
}
