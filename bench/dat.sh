#!/usr/bin/env bash
# What kel check --dat costs: a collection of ARCHIVES archives (2,100 unless told, of 4 KiB to
# 256 KiB; bench/make_collection.py) checked against a DAT of 10,000 entries (bench/make_dat.py:
# one for each archive, some renamed or changed, the others made up), beside the same check
# without a DAT: the first check, the unchanged one (its report told again), and one against a
# changed DAT (matched from the kept results alone); the time (medians) and the peak memory of
# each, and the same DAT in its text form. Not a test; it prints figures.
#   bench/dat.sh [BUILD-DIR] [RUNS] [ARCHIVES] [WORK-DIR]
# A WORK-DIR given is kept, and its collection and DATs are made only once.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
count=${3:-2100}
bin="$(cd "$build/bin" && pwd)"
if [ -n "${4:-}" ]; then
  work=$4
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
[ -f "$work/col$count/.made" ] || {
  rm -rf "$work/col$count"
  python3 bench/make_collection.py "$work/col$count" "$count" 4096 262144
  touch "$work/col$count/.made"
}
col="$work/col$count"
[ -f "$work/dat$count.made" ] || {
  python3 bench/make_dat.py "$col" 10000 xml "$work/games$count.xml" 1
  python3 bench/make_dat.py "$col" 10000 text "$work/games$count.dat" 1
  python3 bench/make_dat.py "$col" 10000 xml "$work/other$count.xml" 2
  touch "$work/dat$count.made"
}

export KEL_MACHINE="$work/machine"
rm -rf "$KEL_MACHINE"
"$bin/kel" init >/dev/null
"$bin/kel" mount D "$col" >/dev/null
cat "$col"/* >/dev/null  # all runs read from the page cache

source bench/timing.sh
peak_kib() {
  /usr/bin/time -f '%M' -o "$work/time" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/time"
}
measure() {
  local seconds=() peak
  peak=$(peak_kib "$@")
  for _ in $(seq 1 "$runs"); do seconds+=("$(wall_seconds "$@")"); done
  echo "$(middle "${seconds[@]}") $peak"
}
# A check against the DAT with the kept results but no kept report, so that every archive is
# matched again from its kept members, as after a change of the DAT.
rematch() {
  measure sh -c 'rm -f "$0"/checked-report.D*; exec "$1" check --dat "$2" "D:\\"' \
    "$KEL_MACHINE" "$bin/kel" "$1"
}

archives=$(find "$col" -type f ! -name .made | wc -l)
echo "collection: $archives archives, $(( $(du -sb --exclude=.made "$col" | cut -f1) / 1048576 )) MiB;" \
  "DAT: 10,000 entries, $(( $(stat -c %s "$work/games$count.xml") / 1024 )) KiB as XML," \
  "$(( $(stat -c %s "$work/games$count.dat") / 1024 )) KiB as text; $(nproc) cores"
plain_first=$(measure "$bin/kel" check --fresh 'D:\')
"$bin/kel" check 'D:\' >/dev/null || true
plain_again=$(measure "$bin/kel" check 'D:\')
dat_first=$(measure "$bin/kel" check --fresh --dat "$work/games$count.xml" 'D:\')
"$bin/kel" check --dat "$work/games$count.xml" 'D:\' >/dev/null || true
dat_again=$(measure "$bin/kel" check --dat "$work/games$count.xml" 'D:\')
dat_other=$(rematch "$work/other$count.xml")
text_other=$(rematch "$work/games$count.dat")

row() { printf '%-52s %9.4f s %7s MiB\n' "$1" "${2% *}" "$(( ${2#* } / 1024 ))"; }
row "kel check --fresh, no DAT" "$plain_first"
row "kel check, unchanged, no DAT" "$plain_again"
row "kel check --fresh --dat (XML)" "$dat_first"
row "kel check --dat, unchanged" "$dat_again"
row "kel check --dat, another DAT (XML), from kept results" "$dat_other"
row "kel check --dat, the text form, from kept results" "$text_other"
"$bin/kel" check --json --dat "$work/games$count.xml" 'D:\' | tail -n 1 | grep -o '"dat":{[^}]*}'
