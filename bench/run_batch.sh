#!/usr/bin/env bash
# Benchmark of the real job: builds the bench preset, runs terrain-gen on the 25 shipped maps
# several times, and in the same run two references, one thread per map as the batch does: the
# same 25 PNGs decoded alone by our decoder, and their image data inflated by zlib's uncompress
# alone (a floor that no change of ours can move). Prints the median wall time, the user and
# system CPU time, peak memory per source pixel and the ratios of the batch to both references.
# Usage: bench/run_batch.sh [runs] (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
scripts/install-deps.sh time bc
cmake --preset bench >/dev/null
cmake --build --preset bench --target terrain-gen decode_maps zlib_alone >/dev/null

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

batch_wall=() batch_cpu=() batch_user=() batch_sys=() batch_rss=() decode_wall=() zlib_wall=() zlib_cpu=() ratio_zlib=()
for ((i = 0; i < runs; i++)); do
  # Alternate the three so that all three see the same machine conditions.
  /usr/bin/time -f '%e %U %S %M' -o build/bench/time.txt build/bench/src/terrain-gen >/dev/null 2>&1
  read -r wall user sys rss_kib <build/bench/time.txt
  batch_wall+=("$wall")
  batch_cpu+=("$(echo "$user + $sys" | bc -l)")
  batch_user+=("$user")
  batch_sys+=("$sys")
  batch_rss+=("$rss_kib")
  decode=$(build/bench/bench/decode_maps)
  decode_wall+=("$(echo "$decode" | awk '/decode_seconds/ {print $2}')")
  pixels=$(echo "$decode" | awk '/pixels/ {print $2}')
  zlib=$(build/bench/bench/zlib_alone)
  zlib_wall+=("$(echo "$zlib" | awk '/zlib_seconds/ {print $2}')")
  zlib_cpu+=("$(echo "$zlib" | awk '/zlib_cpu_seconds/ {print $2}')")
  ratio_zlib+=("$(echo "$wall / ${zlib_wall[-1]}" | bc -l)")
done

wall=$(printf '%s\n' "${batch_wall[@]}" | median)
cpu=$(printf '%s\n' "${batch_cpu[@]}" | median)
user=$(printf '%s\n' "${batch_user[@]}" | median)
sys=$(printf '%s\n' "${batch_sys[@]}" | median)
rss=$(printf '%s\n' "${batch_rss[@]}" | sort -g | tail -1)
floor=$(printf '%s\n' "${decode_wall[@]}" | median)
zlib=$(printf '%s\n' "${zlib_wall[@]}" | median)
zlib_cpu=$(printf '%s\n' "${zlib_cpu[@]}" | median)

echo "runs:                          $runs"
echo "source pixels:                 $pixels"
echo "whole batch, median wall:      ${wall} s"
echo "whole batch, median CPU:       ${cpu} s"
echo "whole batch, median user CPU:  ${user} s"
echo "whole batch, median sys CPU:   ${sys} s"
echo "decode alone, median wall:     ${floor} s"
echo "zlib alone, median wall:       ${zlib} s"
echo "zlib alone, median CPU:        ${zlib_cpu} s"
printf 'batch / zlib alone:            %.2f   (budget 5)\n' "$(echo "$wall / $zlib" | bc -l)"
printf 'batch / zlib alone, per run:   %s\n' "$(printf '%s\n' "${ratio_zlib[@]}" | sort -g |
  awk '{printf "%s%.2f", (NR > 1 ? " " : ""), $1}')"
printf 'batch CPU / zlib alone CPU:    %.2f   (steadier than wall time on a busy machine)\n' \
  "$(echo "$cpu / $zlib_cpu" | bc -l)"
printf 'batch / decode alone:          %.2f\n' "$(echo "$wall / $floor" | bc -l)"
printf 'system / user CPU:             %.2f   (system well under user)\n' "$(echo "$sys / $user" | bc -l)"
printf 'peak memory per source pixel:  %.1f bytes   (budget 6; peak RSS %d MiB)\n' \
  "$(echo "$rss * 1024 / $pixels" | bc -l)" "$((rss / 1024))"
