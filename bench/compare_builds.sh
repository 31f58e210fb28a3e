#!/usr/bin/env bash
# Two builds of terrain-gen on the 25 shipped maps, alternating: each round runs both under
# hyperfine (one warm-up, 10 runs each, the order swapped every round, each in its own copy of
# the maps), so that both see the same machine. Prints per round the two median wall times and
# their ratio, and the ratio of their mean CPU time (user + system, steadier on a busy machine);
# then the median, lowest, highest and middle half of both ratios of B to A.
# Usage: bench/compare_builds.sh A-binary B-binary [rounds] (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $# -ge 2 ]] || { echo "usage: $0 A-binary B-binary [rounds]" >&2; exit 2; }
a=$(realpath "$1") b=$(realpath "$2") rounds=${3:-30}
scripts/install-deps.sh hyperfine
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for side in a b; do
  mkdir -p "$work/$side/resources/maps"
  cp resources/maps/*.png "$work/$side/resources/maps/"
done

ratios=() cpu_ratios=()
for ((i = 0; i < rounds; i++)); do
  order=(a b)
  ((i % 2)) && order=(b a)
  for side in "${order[@]}"; do
    [[ $side == a ]] && exe=$a || exe=$b
    (cd "$work/$side" && hyperfine -N --style none --warmup 1 --runs 10 \
      --export-csv "$work/$side.csv" "$exe" >/dev/null 2>&1)
    # command,mean,stddev,median,user,system,min,max
    declare "median_$side=$(awk -F, 'NR == 2 {print $4}' "$work/$side.csv")"
    declare "cpu_$side=$(awk -F, 'NR == 2 {print $5 + $6}' "$work/$side.csv")"
  done
  ratio=$(echo "$median_b / $median_a" | bc -l)
  cpu_ratio=$(echo "$cpu_b / $cpu_a" | bc -l)
  ratios+=("$ratio")
  cpu_ratios+=("$cpu_ratio")
  printf 'round %2d: wall A %.4f s B %.4f s B/A %.3f   CPU A %.3f s B %.3f s B/A %.3f\n' "$((i + 1))" \
    "$median_a" "$median_b" "$ratio" "$cpu_a" "$cpu_b" "$cpu_ratio"
done
summary() {
  sort -g | awk -v what="$1" '{v[NR] = $1} END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%s B/A over %d rounds: median %.3f, lowest %.3f, highest %.3f, middle half %.3f to %.3f\n",
      what, NR, m, v[1], v[NR], v[int(NR / 4) + 1], v[int(3 * NR / 4)]
  }'
}
printf '%s\n' "${ratios[@]}" | summary "wall"
printf '%s\n' "${cpu_ratios[@]}" | summary "CPU "
