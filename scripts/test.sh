#!/usr/bin/env bash
# The whole test suite: under AddressSanitizer + UndefinedBehaviorSanitizer, again under
# ThreadSanitizer (the batch runs 25 threads on shared state), then a short fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang libclang-rt-14-dev

for preset in debug tsan; do
  echo "== $preset =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j2
done

echo "== fuzz (${TERRAIN_FUZZ_SECONDS:-60} s) =="
scripts/fuzz.sh "${TERRAIN_FUZZ_SECONDS:-60}"
