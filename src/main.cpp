#include <cstdio>

#include "core/logger.h"
#include "driver/batch.h"

int main() {
  if (auto failure = terrain::loadTerrainMaps(); failure.has_value()) {
    terrain::logFatal("Error generating terrain maps: " + failure->message);
  }
  // A failed write of the success line changes nothing about the run, so it is not checked.
  std::fputs("Terrain maps generated successfully\n", stdout);
  return 0;
}
