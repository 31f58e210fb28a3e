#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and fuzzes for the given seconds (default 60),
# shared equally between the targets named (default both: generate_map, the whole pipeline, and
# decode_png, the decoder alone compared with zlib). Usage: scripts/fuzz.sh [seconds] [target...]
# Each target's working corpus lives in build/fuzz-corpus/<target> and its log in
# build/fuzz-<target>.log; findings land in build/fuzz-findings and belong, once fixed, in
# tests/data/crashers/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(generate_map decode_png)
scripts/install-deps.sh clang libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]/%/_fuzzer}"
share=$((seconds / ${#targets[@]}))
status=0
for target in "${targets[@]}"; do
  corpus=build/fuzz-corpus/$target
  mkdir -p "$corpus" build/fuzz-findings
  cp -n fuzz/seeds/*.png tests/data/png-contract/*.png "$corpus"/ 2>/dev/null || true
  echo "== $target ($share s) =="
  build/fuzz/fuzz/"$target"_fuzzer "$corpus" -dict=fuzz/png.dict \
    -max_total_time="$share" -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix=build/fuzz-findings/"$target"- >build/fuzz-"$target".log 2>&1 || status=$?
  # The per-input progress lines are noise here; the summary and any finding are not.
  grep -v -E '^#[0-9]+\s+(NEW|REDUCE|pulse)' build/fuzz-"$target".log | tail -n 40
done
exit "$status"
