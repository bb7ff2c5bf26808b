#!/usr/bin/env bash
# Times reading archives as collections hold them: one archive in three parts made by zip -s,
# the same in three 7zz volumes, and one after 5,000 bytes of junk, each tested and unpacked by
# pkunzip and by 7zz (unzip for the junk, which 7zz does not read), beside the plain archive.
# Not a test; it prints figures.
#   bench/split_archives.sh [BUILD-DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
bin="$(cd "$build/bin" && pwd)"
for tool in zip unzip 7zz; do
  command -v $tool >/dev/null || { echo "needs $tool" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KEL_MACHINE="$work/machine"
"$bin/kel" init >/dev/null
c="$KEL_MACHINE/c"

# 1,500 files of text and noise in 30 folders, about 60 MB.
mkdir -p "$work/tree"
for d in $(seq 1 30); do
  mkdir -p "$work/tree/D$d"
  for i in $(seq 1 50); do
    if (( i % 2 )); then
      head -c $((20000 + (i * 997) % 40000)) /dev/urandom > "$work/tree/D$d/N$i.BIN"
    else
      seq 1 $((5000 + i * 100)) > "$work/tree/D$d/T$i.TXT"
    fi
  done
done
mkdir -p "$c/A"
(cd "$work/tree" && zip -q -r "$c/A/PLAIN.ZIP" .)
part=$(( $(stat -c %s "$c/A/PLAIN.ZIP") / 3 / 1024 + 4 ))
# zip names the parts in lower case after a lower-case name, as 7zz looks for them.
(cd "$work/tree" && zip -q -r -s "${part}k" "$c/A/split.zip" .)
(cd "$work/tree" && 7zz a -bd -tzip -v"${part}k" "$c/A/vol.zip" . >/dev/null)
(head -c 5000 /dev/urandom; cat "$c/A/PLAIN.ZIP") > "$c/A/JUNK.ZIP"
echo "parts: $(cd "$c/A" && ls split.* vol.* | tr '\n' ' ')"

source bench/timing.sh
median() {
  local times=()
  for _ in $(seq 1 "$runs"); do
    rm -rf "$c/OUT" "$work/out" && mkdir -p "$c/OUT" "$work/out"
    times+=("$(wall_seconds "$@")")
  done
  middle "${times[@]}"
}

printf '%-14s %10s %10s %10s %10s  %s\n' archive "pkunzip -t" "peer t" "pkunzip -d" "peer x" peer
for name in PLAIN.ZIP SPLIT.ZIP VOL.ZIP.001 JUNK.ZIP; do
  file="$c/A/$(cd "$c/A" && ls | grep -ix "$name")"
  if [[ $name == JUNK.ZIP ]]; then
    peer=unzip
    peer_t=$(median unzip -tq "$file")
    peer_x=$(median unzip -q -o "$file" -d "$work/out")
  else
    peer=7zz
    peer_t=$(median 7zz t -bd "$file")
    peer_x=$(median 7zz x -bd -y -o"$work/out" "$file")
  fi
  # Each reading is seen to succeed once before it is timed.
  if [[ $peer == unzip ]]; then unzip -tq "$file" >/dev/null 2>&1 || [[ $? == 1 ]]; else
    7zz t -bd "$file" >/dev/null; fi
  "$bin/pkunzip" -t "C:\\A\\$name" >/dev/null
  rm -rf "$c/OUT" && mkdir -p "$c/OUT" && "$bin/pkunzip" -d "C:\\A\\$name" 'C:\OUT\' >/dev/null
  [[ $(find "$c/OUT" -type f | wc -l) == 1500 ]] || { echo "$name: not unpacked whole" >&2; exit 1; }
  ours_t=$(median "$bin/pkunzip" -t "C:\\A\\$name")
  ours_x=$(median "$bin/pkunzip" -d "C:\\A\\$name" 'C:\OUT\')
  printf '%-14s %9.3fs %9.3fs %9.3fs %9.3fs  %s\n' "$name" "$ours_t" "$peer_t" "$ours_x" \
    "$peer_x" "$peer"
done
