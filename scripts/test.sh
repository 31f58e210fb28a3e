#!/usr/bin/env bash
# The whole test suite: a short fuzzing run (the pipeline and the decoder), then every test under
# AddressSanitizer + UndefinedBehaviorSanitizer and again under ThreadSanitizer (the batch runs 25
# threads on shared state). The core is built for the browser first (the wasm preset, whose own
# tests run under node), since the map viewer's tests, in headless Chromium, use it. Last, the
# Debian package is built from the release preset and checked (scripts/package-test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang libclang-rt-14-dev chromium chromium-driver python3-selenium acl e2fsprogs emscripten

echo "== fuzz (${TERRAIN_FUZZ_SECONDS:-60} s) =="
scripts/fuzz.sh "${TERRAIN_FUZZ_SECONDS:-60}"

echo "== wasm =="
scripts/build-viewer.sh
ctest --preset wasm -j2

for preset in tsan debug; do
  echo "== $preset =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j2
done

echo "== package =="
scripts/package-test.sh

# The sanitizers reserve terabytes of address space, so the cases run under an address-space
# limit only count in an optimised build: the release tests, built by the package step above.
echo "== release: the process's edges =="
ctest --preset release -R 'ProcessBoundary|FlushOrder' -j2
