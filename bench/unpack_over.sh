#!/usr/bin/env bash
# Times pkunzip on the shapes of work where files are replaced or many and small, side by side
# with unzip and bsdtar in one run: 20,000 tiny files in 200 folders and 2,000 mixed files, each
# unpacked into an empty folder and over the files of the last unpack; a real tree of small
# files made from the host's documentation folders; 200,000 members of 0 to 10 bytes in 2,000
# folders, with the peak memory of pkunzip and unzip (into an empty folder and over the last
# unpack), pkzip and zip; and kel run of a 20,000-member archive the first time and the second
# (the program directory holding the first run's files).
# Medians of whole-process runs, on all cores and on two.
#
#   bench/unpack_over.sh [BIN_DIR]     BIN_DIR holds pkzip, pkunzip and kel (default build-rel/bin)
#
# RUNS (default 3) sets the runs per measure. Not a test: it prints figures and judges nothing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build-rel/bin}" && pwd)
runs=${RUNS:-3}
for tool in pkzip pkunzip kel zip unzip bsdtar taskset bc; do
  command -v "$tool" >/dev/null 2>&1 || [ -x "$bin/$tool" ] ||
    { echo "needs $tool (bench/archivers.sh installs the peers)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KEL_MACHINE=$work/machine
"$bin/kel" init --host-programs >/dev/null
c=$KEL_MACHINE/c
mkdir -p "$c/ARC" "$work/arc" "$work/src"

source "$here/corpora.sh"
source "$here/timing.sh"
small_files "$work/src/tree" 20000 200 200
small_files "$work/src/huge" 200000 2000 10
# 2,000 mixed files of 1 to 210 KiB, one in three random-like.
mkdir -p "$work/src/mixed"
for i in $(seq 1 2000); do
  size=$(((i * 7919 % 210) * 1024 + 1024))
  if [ $((i % 3)) -eq 0 ]; then
    head -c "$size" /dev/urandom > "$work/src/mixed/R$i.BIN"
  else
    head -c $((size * 3 / 4 + 3)) /dev/urandom | base64 -w 76 > "$work/src/mixed/T$i.TXT"
    truncate -s "$size" "$work/src/mixed/T$i.TXT"
  fi
done
# The host's documentation and manual pages, less the names DOS cannot spell and the links,
# which neither side would make alike.
mkdir -p "$work/src/docs"
cp -r /usr/share/doc "$work/src/docs/doc" 2>/dev/null || true
cp -r /usr/share/man "$work/src/docs/man" 2>/dev/null || true
find "$work/src/docs" -type l -delete
find "$work/src/docs" -depth -name '*[][+:;,=<>?"*| ]*' -exec rm -rf {} +
for corpus in tree mixed docs huge; do
  (cd "$work/src/$corpus" && zip -q -r "$work/arc/$corpus.zip" .)
  cp "$work/arc/$corpus.zip" "$c/ARC/${corpus^^}.ZIP"
done
sync

# median PREPARE COMMAND: the median wall time in seconds of COMMAND, PREPARE run untimed before.
median() {
  local times=()
  for ((i = 0; i < runs; ++i)); do
    eval "$1"
    times+=("$(wall_seconds eval "$2")")
  done
  middle "${times[@]}"
}
# peak PREPARE COMMAND: the peak resident memory of one run, in MiB.
peak() {
  eval "$1"
  /usr/bin/time -f %M -o "$work/peak" bash -c "$2" >/dev/null 2>&1 </dev/null
  echo "$(($(tail -1 "$work/peak") / 1024))"
}
declare -A seconds
measure() {  # NAME PREPARE COMMAND
  seconds[$1]=$(median "$2" "$3")
  printf '  %-40s %8.3f s\n' "$1" "${seconds[$1]}"
}
ratio() {  # OURS THEIRS TARGET
  printf '  %-60s %6.3f  (target %s)\n' "$1 / $2" \
    "$(echo "scale=3; ${seconds[$1]} / ${seconds[$2]}" | bc)" "$3"
}

empty='rm -rf "$c/OUT" "$work/out" && mkdir -p "$c/OUT" "$work/out"'
keep=':'  # over the files the last run of the same command left
echo "Unpacking, medians of $runs runs ($(nproc) cores; two cores: taskset -c 0,1)"
for corpus in tree mixed docs huge; do
  upper=${corpus^^}
  for cores in all two; do
    pin=""
    [ "$cores" = two ] && pin="taskset -c 0,1"
    for into in empty over; do
      [ "$corpus" != docs ] || [ "$into" = empty ] || continue
      prepare=$empty
      if [ "$into" = over ]; then
        prepare=$keep
        eval "$empty"
        "$bin/pkunzip" -d -o "\\ARC\\$upper.ZIP" '\OUT\' >/dev/null 2>&1
        unzip -o -q "$work/arc/$corpus.zip" -d "$work/out"
      fi
      measure "pkunzip $corpus $into, $cores" "$prepare" \
        "$pin '$bin/pkunzip' -d -o '\\ARC\\$upper.ZIP' '\\OUT\\'"
      measure "unzip -o $corpus $into, $cores" "$prepare" \
        "$pin unzip -o -q '$work/arc/$corpus.zip' -d '$work/out'"
      [ "$into" = empty ] && measure "bsdtar $corpus $into, $cores" "$prepare" \
        "$pin bsdtar -xf '$work/arc/$corpus.zip' -C '$work/out'"
    done
  done
done

echo "Packing the 200,000 members, medians of $runs runs"
cp -r "$work/src/huge" "$c/HUGE"
measure "pkzip huge, all" "rm -f '$c/ARC/OURS.ZIP'" "'$bin/pkzip' -r '\\ARC\\OURS.ZIP' '\\HUGE\\*.*'"
measure "zip huge, all" "rm -f '$work/zip.zip'" "cd '$c/HUGE' && zip -q -r '$work/zip.zip' ."

echo "Peak memory, 200,000 members of 0 to 10 bytes in 2,000 folders"
printf '  %-40s %8s MiB\n' "pkunzip -d" "$(peak "$empty" "'$bin/pkunzip' -d -o '\\ARC\\HUGE.ZIP' '\\OUT\\'")"
printf '  %-40s %8s MiB\n' "pkunzip -d, over the last unpack" "$(peak ":" "'$bin/pkunzip' -d -o '\\ARC\\HUGE.ZIP' '\\OUT\\'")"
printf '  %-40s %8s MiB\n' "unzip" "$(peak "$empty" "unzip -o -q '$work/arc/huge.zip' -d '$work/out'")"
printf '  %-40s %8s MiB\n' "unzip, over the last unpack" "$(peak ":" "unzip -o -q '$work/arc/huge.zip' -d '$work/out'")"
printf '  %-40s %8s MiB\n' "pkzip -r" "$(peak "rm -f '$c/ARC/OURS.ZIP'" "'$bin/pkzip' -r '\\ARC\\OURS.ZIP' '\\HUGE\\*.*'")"
printf '  %-40s %8s MiB\n' "zip -r" "$(peak "rm -f '$work/zip.zip'" "cd '$c/HUGE' && zip -q -r '$work/zip.zip' .")"
rm -rf "$c/HUGE"

# RUNKEL's pkunzip asks before it overwrites: the second run answers All.
echo "kel run of a 20,000-member archive, medians of $runs runs"
mkdir -p "$work/src/tree/D0000" "$c/PLAY"
printf '#!/bin/sh\nexit 0\n' > "$work/src/tree/GAME.EXE"
chmod +x "$work/src/tree/GAME.EXE"
(cd "$work/src/tree" && zip -q -r "$c/PLAY/GAME.Z" .)
clear_play='find "$c/PLAY" -mindepth 1 ! -name GAME.Z -exec rm -rf {} +'
measure "kel run, first" "$clear_play" "printf 'a\\n' | '$bin/kel' run 'C:\\PLAY' GAME.Z"
"$bin/kel" run 'C:\PLAY' GAME.Z >/dev/null 2>&1 </dev/null || true
measure "kel run, second" ":" "printf 'a\\n' | '$bin/kel' run 'C:\\PLAY' GAME.Z"

echo "Against the targets"
for cores in all two; do
  ratio "pkunzip tree over, $cores" "unzip -o tree over, $cores" "0.7"
  ratio "pkunzip mixed over, $cores" "unzip -o mixed over, $cores" "0.7"
  ratio "pkunzip docs empty, $cores" "bsdtar docs empty, $cores" \
    "$([ "$cores" = all ] && echo 0.5 || echo 1)"
  ratio "pkunzip huge empty, $cores" "unzip -o huge empty, $cores" "0.5"
done
ratio "pkzip huge, all" "zip huge, all" "0.5"
ratio "kel run, second" "kel run, first" "1.2"
