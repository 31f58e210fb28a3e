#include <cerrno>
#include <cstdio>

#include "core/file_error.h"
#include "core/logger.h"
#include "driver/batch.h"
#include "driver/process_guard.h"

int main() {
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
