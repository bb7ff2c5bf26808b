#!/usr/bin/env bash
# What the save keeper costs: kel run of an archive of 10,000 small files (its program a host
# stand-in that exits at once, so the run is as short as it can be), against kel keep of the
# same directory, which does the noting and comparing that kel run adds after the program, and a
# second kel run over all that the first one left, each file compared with its member first.
# Not a test; it prints figures.
#   bench/saves.sh [BUILD-DIR] [RUNS] [FILES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
files=${3:-10000}
bin="$(cd "$build/bin" && pwd)"
command -v zip >/dev/null || { echo "needs zip" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KEL_MACHINE="$work/machine"
"$bin/kel" init --host-programs >/dev/null  # GAME.EXE is a host stand-in
c="$KEL_MACHINE/c"
mkdir -p "$work/src" "$c/PLAY"
for i in $(seq 1 "$files"); do printf 'file %d\r\n' "$i" > "$work/src/F$i.DAT"; done
printf '#!/bin/sh\nexit 0\n' > "$work/src/GAME.EXE"
chmod +x "$work/src/GAME.EXE"
# Members carry dates from long ago, as a collection's archives do.
find "$work/src" -type f -exec touch -d '2020-01-01 12:00' {} +
(cd "$work/src" && zip -q -r "$c/PLAY/GAME.Z" .)

source bench/timing.sh
run_times=() keep_times=() again_times=()
for _ in $(seq 1 "$runs"); do
  find "$c/PLAY" -type f ! -name GAME.Z -delete
  run_times+=("$(wall_seconds "$bin/kel" run 'C:\PLAY' GAME.Z)")
  keep_times+=("$(wall_seconds "$bin/kel" keep 'C:\PLAY' GAME.Z)")
  rm -f "$c/PLAY/GAME.SAV"
  again_times+=("$(wall_seconds "$bin/kel" run 'C:\PLAY' GAME.Z </dev/null)")
done
run=$(middle "${run_times[@]}")
keep=$(middle "${keep_times[@]}")
again=$(middle "${again_times[@]}")
echo "medians of $runs runs, seconds, $files files"
printf '%-48s %8.3f\n' "kel run (unpack, run, note and compare)" "$run"
printf '%-48s %8.3f\n' "kel keep (note and compare, nothing changed)" "$keep"
printf '%-48s %8.1f%%\n' "noting and comparing, share of the run" "$(echo "$keep * 100 / $run" | bc -l)"
printf '%-48s %8.3f\n' "kel run over what a run left (compared first)" "$again"
