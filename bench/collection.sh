#!/usr/bin/env bash
# What kel check costs: a collection of 2,000 archives of 100 KiB to 8 MiB (some damaged, some
# copies, some without a program; bench/make_collection.py) checked whole on every core and on
# one, against a shell loop of unzip -tq over the same archives; a second check of the unchanged
# collection; the peak memory; and 20,000 small archives, for how the check grows. Not a test;
# it prints figures (medians).
#   bench/collection.sh [BUILD-DIR] [RUNS] [WORK-DIR]
# A WORK-DIR given is kept, and its collections are made only once.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
bin="$(cd "$build/bin" && pwd)"
command -v unzip >/dev/null || { echo "needs unzip" >&2; exit 2; }
if [ -n "${3:-}" ]; then
  work=$3
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
[ -f "$work/col/.made" ] || {
  rm -rf "$work/col"
  python3 bench/make_collection.py "$work/col" 2000 102400 8388608
  touch "$work/col/.made"
}
[ -f "$work/small/.made" ] || {
  rm -rf "$work/small"
  for folder in $(seq 0 199); do mkdir -p "$work/small/F$folder"; done
  python3 bench/make_collection.py "$work/small/F0" 20000 1024 4096
  # 100 archives a folder, as a collection sorted into folders has them.
  (cd "$work/small/F0" && ls | awk '{printf "%s F%d\n", $0, NR % 200}' |
    while read -r file folder; do [ "$folder" = F0 ] || mv "$file" "../$folder/"; done)
  touch "$work/small/.made"
}

export KEL_MACHINE="$work/machine"
rm -rf "$KEL_MACHINE"
"$bin/kel" init >/dev/null
"$bin/kel" mount D "$work/col" >/dev/null
"$bin/kel" mount E "$work/small" >/dev/null

source bench/timing.sh
# The peak KiB of one run of the command, its output dropped.
peak_kib() {
  /usr/bin/time -f '%M' -o "$work/time" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/time"
}
# The median seconds of RUNS runs, each timed on its own (a run under /usr/bin/time would count
# that program's start too, which tells in the short runs), and the peak of one run more.
measure() {
  local seconds=() peak
  peak=$(peak_kib "$@")
  for _ in $(seq 1 "$runs"); do seconds+=("$(wall_seconds "$@")"); done
  echo "$(middle "${seconds[@]}") $peak"
}

archives=$(find "$work/col" -type f ! -name .made | wc -l)
bytes=$(du -sb --exclude=.made "$work/col" | cut -f1)
echo "collection: $archives archives, $((bytes / 1048576)) MiB; $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$work"/col/* >/dev/null  # all runs read from the page cache

loop=$(measure sh -c 'for f in "$1"/*; do unzip -tq "$f"; done' loop "$work/col")
fresh=$(measure "$bin/kel" check --fresh 'D:\')
one=$(measure taskset -c 0 "$bin/kel" check --fresh 'D:\')
"$bin/kel" check 'D:\' >/dev/null || true
runs_before=$runs
runs=$((runs * 3))  # short runs: more of them for the median
again=$(measure "$bin/kel" check 'D:\')
runs=$runs_before

row() { printf '%-44s %9.4f s %9s MiB\n' "$1" "${2% *}" "$(( ${2#* } / 1024 ))"; }
ratio() { echo "scale=3; ${1% *} / ${2% *}" | bc; }
row "shell loop of unzip -tq" "$loop"
row "kel check --fresh, every core" "$fresh"
row "kel check --fresh, one core" "$one"
row "kel check, unchanged" "$again"
echo "every core / loop: $(ratio "$fresh" "$loop")   one core / loop: $(ratio "$one" "$loop")   unchanged / first: $(ratio "$again" "$fresh")"

small=$(find "$work/small" -type f ! -name .made | wc -l)
cat "$work"/small/*/* >/dev/null
small_fresh=$(measure "$bin/kel" check --fresh 'E:\')
"$bin/kel" check 'E:\' >/dev/null || true
small_again=$(measure "$bin/kel" check 'E:\')
echo "small collection: $small archives in 200 folders"
row "kel check --fresh, every core" "$small_fresh"
row "kel check, unchanged" "$small_again"
echo "kept results: $(( $(stat -c %s "$KEL_MACHINE/checked-archives.D") / 1024 )) KiB for the" \
  "collection, $(( $(stat -c %s "$KEL_MACHINE/checked-archives.E") / 1024 )) KiB for the small one"
