#!/usr/bin/env bash
# Builds the release preset and runs terrain-gen on the shipped maps in resources/maps/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target terrain-gen
exec build/release/src/terrain-gen
