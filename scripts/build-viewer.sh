#!/usr/bin/env bash
# Builds the map viewer with the core built for the browser (the wasm preset): installs what it
# needs, builds libwebp and zlib from Debian's source packages (scripts/build-wasm-deps.sh), then
# the core. Prints the built viewer's index.html last; open it in a browser, from disk or served.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh emscripten node-acorn dpkg-dev
scripts/build-wasm-deps.sh
cmake --preset wasm >/dev/null
cmake --build --preset wasm
realpath build/wasm/viewer/index.html
