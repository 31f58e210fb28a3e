#!/usr/bin/env bash
# Builds the libFuzzer target (clang, ASan + UBSan) and fuzzes GenerateMap for the given seconds
# (default 60). The working corpus lives in build/fuzz-corpus; findings land in build/fuzz-findings
# and belong, once fixed, in tests/data/crashers/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/install-deps.sh clang libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target generate_map_fuzzer
mkdir -p build/fuzz-corpus build/fuzz-findings
cp -n fuzz/seeds/*.png tests/data/png-contract/*.png build/fuzz-corpus/ 2>/dev/null || true
status=0
build/fuzz/fuzz/generate_map_fuzzer build/fuzz-corpus -dict=fuzz/png.dict \
  -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix=build/fuzz-findings/ >build/fuzz.log 2>&1 || status=$?
# The per-input progress lines are noise here; the summary and any finding are not.
grep -v -E '^#[0-9]+\s+(NEW|REDUCE|pulse)' build/fuzz.log | tail -n 40
exit "$status"
