#!/usr/bin/env bash
# Times the whole unpack road (kel unpack: request file, kelzip, the interpreter, pkunzip, the
# report read back, the unpack list written) against unzip -o -q of the same archive, and prints
# the ratio: what the suite adds over its extractor. Not a test; it prints figures.
#   bench/unpack_road.sh [BUILD-DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
bin="$(cd "$build/bin" && pwd)"
command -v unzip >/dev/null && command -v zip >/dev/null || { echo "needs zip and unzip" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KEL_MACHINE="$work/machine"
"$bin/kel" init >/dev/null
c="$KEL_MACHINE/c"

# The corpora: 1,000 small files, and one 100 MB file.
mkdir -p "$work/small" "$work/large"
for i in $(seq 1 1000); do
  head -c $((200 + (i * 37) % 3000)) /dev/urandom | base64 > "$work/small/F$i.TXT"
done
head -c 50000000 /dev/urandom > "$work/large/BIG.DAT"
head -c 50000000 /dev/zero | tr '\0' 'k' >> "$work/large/BIG.DAT"
mkdir -p "$c/SRC"
(cd "$work/small" && zip -q -r "$c/SRC/SMALL.ZIP" .)
(cd "$work/large" && zip -q "$c/SRC/LARGE.ZIP" BIG.DAT)

# Median of the wall times of a command, run several times on a fresh target each time.
source bench/timing.sh
median() {
  local times=()
  for _ in $(seq 1 "$runs"); do
    rm -rf "$c/OUT" "$work/out" && mkdir -p "$c/OUT" "$work/out"
    times+=("$(wall_seconds "$@")")
  done
  middle "${times[@]}"
}

printf '%-12s %12s %12s %8s\n' archive "kel unpack" "unzip -o -q" ratio
for archive in SMALL LARGE; do
  ours=$(median "$bin/kel" unpack "\\SRC\\$archive.ZIP" 'C:\OUT')
  theirs=$(median unzip -o -q "$c/SRC/$archive.ZIP" -d "$work/out")
  printf '%-12s %11.3fs %11.3fs %8.2f\n' "$archive.ZIP" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
done
