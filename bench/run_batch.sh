#!/usr/bin/env bash
# Benchmark of the real job: builds the bench preset, runs terrain-gen on the 25 shipped maps
# several times and the decode floor (the same 25 PNGs decoded alone, one thread per map) in the
# same run, and prints the median wall time, the CPU time, peak memory per source pixel and the
# ratio whole batch / decode alone. Usage: bench/run_batch.sh [runs] (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
scripts/install-deps.sh time bc
cmake --preset bench >/dev/null
cmake --build --preset bench --target terrain-gen decode_maps >/dev/null

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

batch_wall=() batch_cpu=() batch_rss=() decode_wall=()
for ((i = 0; i < runs; i++)); do
  # Alternate the two so that both see the same machine conditions.
  /usr/bin/time -f '%e %U %S %M' -o build/bench/time.txt build/bench/src/terrain-gen >/dev/null 2>&1
  read -r wall user sys rss_kib <build/bench/time.txt
  batch_wall+=("$wall")
  batch_cpu+=("$(echo "$user + $sys" | bc -l)")
  batch_rss+=("$rss_kib")
  decode=$(build/bench/bench/decode_maps)
  decode_wall+=("$(echo "$decode" | awk '/decode_seconds/ {print $2}')")
  pixels=$(echo "$decode" | awk '/pixels/ {print $2}')
done

wall=$(printf '%s\n' "${batch_wall[@]}" | median)
cpu=$(printf '%s\n' "${batch_cpu[@]}" | median)
rss=$(printf '%s\n' "${batch_rss[@]}" | sort -g | tail -1)
floor=$(printf '%s\n' "${decode_wall[@]}" | median)

echo "runs:                          $runs"
echo "source pixels:                 $pixels"
echo "whole batch, median wall:      ${wall} s"
echo "whole batch, median CPU:       ${cpu} s"
echo "decode alone, median wall:     ${floor} s"
printf 'batch / decode alone:          %.2f   (budget 2.5)\n' "$(echo "$wall / $floor" | bc -l)"
printf 'peak memory per source pixel:  %.1f bytes   (budget 48; peak RSS %d MiB)\n' \
  "$(echo "$rss * 1024 / $pixels" | bc -l)" "$((rss / 1024))"
