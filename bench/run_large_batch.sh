#!/usr/bin/env bash
# The batch with one large map: the 25 shipped maps with one of them (Orkney, the smallest)
# replaced by a generated 16384x16384 map (bench/large_map_source.h), as one run of terrain-gen.
# Prints, per run and as medians: wall time, user and system CPU, wall / CPU (0.5 would be both
# cores busy throughout) and peak RSS. Given an earlier build of terrain-gen (`--before BINARY`),
# runs it alternately on the same maps, prints our wall time over its, and checks that both wrote
# the same 75 files byte for byte.
# Usage: bench/run_large_batch.sh [--before BINARY] [runs] (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
before=""
if [[ ${1:-} == --before ]]; then
  before=$(realpath "$2")
  shift 2
fi
runs=${1:-3}
scripts/install-deps.sh time bc
cmake --preset bench >/dev/null
cmake --build --preset bench --target terrain-gen largest_map >/dev/null

dir=build/bench/large_batch
mkdir -p "$dir"
if [[ ! -f $dir/resources/maps/Largest.png ]]; then
  build/bench/bench/largest_map --size 16384 --dir "$dir" --phase write
fi
# One folder of inputs per binary, so that each run's outputs can be compared.
setup() {
  rm -rf "$1" && mkdir -p "$1/resources/maps"
  for png in resources/maps/*.png; do ln -s "$(realpath "$png")" "$1/resources/maps/"; done
  ln -sf "$(realpath "$dir/resources/maps/Largest.png")" "$1/resources/maps/Orkney.png"
}
setup "$dir/ours"
[[ -n $before ]] && setup "$dir/before"

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
timed() {  # timed FOLDER BINARY: prints "wall user sys rss_kib"
  (cd "$1" && /usr/bin/time -f '%e %U %S %M' -o time.txt "$2" >/dev/null 2>&1 && cat time.txt)
}
ours_wall=() ours_ratio=() ours_user=() ours_sys=() ours_rss=() before_wall=() vs_before=()
binary=$(realpath build/bench/src/terrain-gen)
for ((i = 0; i < runs; i++)); do
  read -r wall user sys rss < <(timed "$dir/ours" "$binary")
  ours_wall+=("$wall") ours_user+=("$user") ours_sys+=("$sys") ours_rss+=("$rss")
  ours_ratio+=("$(echo "$wall / ($user + $sys)" | bc -l)")
  echo "run $i: ours ${wall} s wall, ${user} s user, ${sys} s system, peak $((rss / 1024)) MiB"
  if [[ -n $before ]]; then
    read -r bwall buser bsys brss < <(timed "$dir/before" "$before")
    before_wall+=("$bwall")
    vs_before+=("$(echo "$wall / $bwall" | bc -l)")
    echo "run $i: before ${bwall} s wall, ${buser} s user, ${bsys} s system, peak $((brss / 1024)) MiB"
  fi
done

list() { printf '%s\n' "$@" | sort -g | awk '{printf "%s%.2f", (NR > 1 ? " " : ""), $1}'; }
echo "runs:                          $runs"
echo "ours, median wall:             $(printf '%s\n' "${ours_wall[@]}" | median) s"
echo "ours, median user / system:    $(printf '%s\n' "${ours_user[@]}" | median) s / $(printf '%s\n' "${ours_sys[@]}" | median) s"
printf 'ours, wall / CPU:              %.2f   (per run %s; 0.5 is both cores busy)\n' \
  "$(printf '%s\n' "${ours_ratio[@]}" | median)" "$(list "${ours_ratio[@]}")"
if [[ -n $before ]]; then
  echo "before, median wall:           $(printf '%s\n' "${before_wall[@]}" | median) s"
  printf 'ours / before, wall:           %.2f   (per run %s)\n' \
    "$(printf '%s\n' "${vs_before[@]}" | median)" "$(list "${vs_before[@]}")"
  differ=0
  for f in "$dir"/before/resources/maps/*.bin "$dir"/before/resources/maps/*.webp; do
    cmp -s "$f" "$dir/ours/resources/maps/${f##*/}" || { echo "differs: ${f##*/}"; differ=$((differ + 1)); }
  done
  echo "outputs differing from before: $differ"
fi
