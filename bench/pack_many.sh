#!/usr/bin/env bash
# Times pkzip -r and zip -q -r packing many tiny files, and their peak memory: 50,000, 100,000
# and 200,000 files of 0 to 10 bytes, 100 to a folder, under a machine's C: drive, on all cores
# and on two. Medians of whole-process runs; the peak is the median of as many runs too.
#
#   bench/pack_many.sh [BIN_DIR]     BIN_DIR holds pkzip and kel (default build-rel/bin)
#
# RUNS (default 3) sets the runs per measure; COUNTS (default "50000 100000 200000") the corpora.
# Not a test: it prints figures and judges nothing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build-rel/bin}" && pwd)
runs=${RUNS:-3}
counts=${COUNTS:-50000 100000 200000}
for tool in zip taskset bc; do
  command -v "$tool" >/dev/null 2>&1 || { echo "needs $tool" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KEL_MACHINE=$work/machine
"$bin/kel" init --host-programs >/dev/null
c=$KEL_MACHINE/c
mkdir -p "$c/ARC"

source "$here/corpora.sh"
source "$here/timing.sh"

# runs_of COMMAND: each run's wall seconds and peak KiB, one run a line, COMMAND's archive gone
# before each.
runs_of() {
  for ((i = 0; i < runs; ++i)); do
    rm -f "$c/ARC/OURS.ZIP" "$work/zip.zip"
    /usr/bin/time -f '%e %M' -o "$work/run" bash -c "$1" >/dev/null 2>&1 </dev/null
    tail -1 "$work/run"
  done
}
median_of() {  # COLUMN: the median of that column of standard input
  middle $(awk -v col="$1" '{ print $col }')
}

echo "Packing N files of 0 to 10 bytes, 100 a folder: medians of $runs runs, $(nproc) cores" \
  "(load before: $(cut -d' ' -f1-3 /proc/loadavg))"
printf '  %-8s %-5s %10s %10s %10s %10s %8s\n' files cores "pkzip s" "zip s" "pkzip MiB" \
  "zip MiB" "ratio"
for count in $counts; do
  rm -rf "$c/HUGE"
  small_files "$c/HUGE" "$count" $((count / 100)) 10
  sync
  for cores in all two; do
    pin=""
    [ "$cores" = two ] && pin="taskset -c 0,1"
    ours=$(runs_of "$pin '$bin/pkzip' -r '\\ARC\\OURS.ZIP' '\\HUGE\\*.*'")
    theirs=$(runs_of "cd '$c/HUGE' && $pin zip -q -r '$work/zip.zip' .")
    ours_s=$(median_of 1 <<<"$ours")
    theirs_s=$(median_of 1 <<<"$theirs")
    printf '  %-8s %-5s %10.3f %10.3f %10d %10d %8.3f\n' "$count" "$cores" "$ours_s" "$theirs_s" \
      $(($(median_of 2 <<<"$ours") / 1024)) $(($(median_of 2 <<<"$theirs") / 1024)) \
      "$(echo "scale=3; $ours_s / $theirs_s" | bc)"
  done
done
echo "  (load after: $(cut -d' ' -f1-3 /proc/loadavg); target at 200,000: pkzip <= 64 MiB," \
  "<= 0.5 of zip's time on all cores)"
