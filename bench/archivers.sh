#!/usr/bin/env bash
# Times pkunzip and pkzip against the other ZIP tools of this machine, side by side in one run:
# medians of whole-process runs, the ratios to the targets, the archive sizes and peak memory.
#
#   bench/archivers.sh [BIN_DIR]     BIN_DIR holds pkzip, pkunzip and kel (default build-rel/bin)
#
# RUNS (default 5) sets the runs per measure, SLOW_RUNS (default 3) those of the slow creators.
# KEL_BENCH_DIR keeps the corpus between runs (default: a new temporary folder, removed after).
# Not a test: it prints figures and judges nothing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build-rel/bin}" && pwd)
runs=${RUNS:-5}
slow_runs=${SLOW_RUNS:-3}
for program in pkzip pkunzip kel; do
  [ -x "$bin/$program" ] || { echo "no $program in $bin: build the project first" >&2; exit 1; }
done

# The tools compared against, installed when missing and this is root.
wanted=(zip unzip 7zip libarchive-tools bc time)
missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "not root: ${missing[*]} not installed, the comparisons with them are left out" >&2
  fi
fi
have() { command -v "$1" >/dev/null 2>&1; }

if [ -n "${KEL_BENCH_DIR:-}" ]; then
  work=$KEL_BENCH_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
"$here/make_corpus.sh" "$work/corpus" >/dev/null

# A machine whose drive C: holds the corpus, as the suite's files stand there.
export KEL_MACHINE=$work/machine
rm -rf "$KEL_MACHINE"
"$bin/kel" init >/dev/null
c=$KEL_MACHINE/c
mkdir -p "$c/ARC" "$c/OUT"
cp -r "$work/corpus/many" "$c/MANY"
cp -r "$work/corpus/large" "$c/LARGE"
echo "new" > "$c/ADDED.TXT"
host_out=$work/out
arc=$work/arc
mkdir -p "$arc"

# The archives everyone extracts are Debian zip's.
(cd "$c/MANY" && zip -q -r "$arc/many.zip" .)
(cd "$c/LARGE" && zip -q -r "$arc/large.zip" .)
cp "$arc/many.zip" "$c/ARC/MANY.ZIP"
cp "$arc/large.zip" "$c/ARC/LARGE.ZIP"

# median RUNS PREPARE COMMAND: the median wall time in seconds of COMMAND, PREPARE run before
# each run and not timed.
median() {
  local count=$1 prepare=$2 command=$3 times=() start end
  for ((i = 0; i < count; ++i)); do
    eval "$prepare"
    start=$(date +%s.%N)
    (eval "$command") >/dev/null 2>&1
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((count + 1) / 2))p"
}

# peak PREPARE COMMAND: the peak resident memory of one run, in MiB.
peak() {
  eval "$1"
  /usr/bin/time -f %M -o "$work/peak" bash -c "$2" >/dev/null 2>&1
  echo "$(($(tail -1 "$work/peak") / 1024))"
}

declare -A seconds
measure() {  # NAME RUNS PREPARE COMMAND
  seconds[$1]=$(median "$2" "$3" "$4")
  local memory
  memory=$(peak "$3" "$4")
  printf '  %-28s %8.3f s  %6s MiB\n' "$1" "${seconds[$1]}" "$memory"
}

clean_out='rm -rf "$c/OUT" "$host_out" && mkdir -p "$c/OUT" "$host_out"'
echo "Extracting (archives made by Debian zip), medians of $runs runs; peak memory"
for corpus in many large; do
  upper=${corpus^^}
  measure "pkunzip -o $corpus" "$runs" "$clean_out" \
    "'$bin/pkunzip' -o '\\ARC\\$upper.ZIP' '\\OUT\\'"
  measure "pkunzip -o $corpus, 1 thread" "$runs" "$clean_out" \
    "KEL_ARCHIVER_THREADS=1 '$bin/pkunzip' -o '\\ARC\\$upper.ZIP' '\\OUT\\'"
  have unzip && measure "unzip -o -q $corpus" "$runs" "$clean_out" \
    "unzip -o -q '$arc/$corpus.zip' -d '$host_out'"
  have bsdtar && measure "bsdtar -xf $corpus" "$runs" "$clean_out" \
    "bsdtar -xf '$arc/$corpus.zip' -C '$host_out'"
  have 7zz && measure "7zz x $corpus" "$runs" "$clean_out" \
    "7zz x -y '-o$host_out' '$arc/$corpus.zip'"
done

echo "Creating, medians of $runs runs ($slow_runs for zip and 7zz); peak memory"
for corpus in many large; do
  upper=${corpus^^}
  measure "pkzip $corpus" "$runs" "rm -f '$c/ARC/OURS.ZIP'" \
    "'$bin/pkzip' '\\ARC\\OURS.ZIP' '\\$upper\\*.*'"
  cp "$c/ARC/OURS.ZIP" "$arc/ours-$corpus.zip"
  have zip && measure "zip -q $corpus" "$slow_runs" "rm -f '$arc/zip-$corpus.zip'" \
    "cd '$c/$upper' && zip -q -r '$arc/zip-$corpus.zip' ."
  have 7zz && measure "7zz a -tzip $corpus" "$slow_runs" "rm -f '$arc/7zz-$corpus.zip'" \
    "cd '$c/$upper' && 7zz a -tzip '$arc/7zz-$corpus.zip' ."
done

echo "Adding one file to the archive of the many files"
measure "pkzip/a" "$runs" "cp '$arc/ours-many.zip' '$c/ARC/ADD.ZIP'" \
  "cd '$c' && '$bin/pkzip' /a '\\ARC\\ADD.ZIP' '\\ADDED.TXT'"
have zip && measure "zip -q (one file added)" "$runs" "cp '$arc/zip-many.zip' '$arc/add.zip'" \
  "cd '$c' && zip -q '$arc/add.zip' ADDED.TXT"

echo "Sizes"
for corpus in many large; do
  for tool in ours zip 7zz; do
    [ -f "$arc/$tool-$corpus.zip" ] && printf '  %-28s %12d bytes\n' "$tool $corpus" \
      "$(stat -c %s "$arc/$tool-$corpus.zip")"
  done
done

# ratio OURS THEIRS TARGET: prints ours/theirs against the target.
ratio() {
  [ -n "${seconds[$2]:-}" ] || return 0
  local value
  value=$(echo "scale=3; ${seconds[$1]} / ${seconds[$2]}" | bc)
  local verdict="reached"
  [ "$(echo "$value > $3" | bc)" -eq 1 ] && verdict="NOT reached"
  printf '  %-48s %6.3f  (target %s: %s)\n' "$1 / $2" "$value" "$3" "$verdict"
}
size_ratio() {
  [ -f "$arc/zip-$1.zip" ] || return 0
  local value
  value=$(echo "scale=4; $(stat -c %s "$arc/ours-$1.zip") / $(stat -c %s "$arc/zip-$1.zip")" | bc)
  local verdict="reached"
  [ "$(echo "$value > 1.01" | bc)" -eq 1 ] && verdict="NOT reached"
  printf '  %-48s %6.4f  (target 1.01: %s)\n' "size: ours / zip, $1" "$value" "$verdict"
}
echo "Ratios of time ($(nproc) cores)"
ratio "pkunzip -o many" "bsdtar -xf many" 0.7
ratio "pkunzip -o many" "unzip -o -q many" 0.3
ratio "pkunzip -o large" "bsdtar -xf large" 1.0
ratio "pkunzip -o large" "unzip -o -q large" 0.6
ratio "pkzip many" "7zz a -tzip many" 0.8
ratio "pkzip many" "zip -q many" 0.3
ratio "pkzip large" "zip -q large" 0.5
ratio "pkzip/a" "zip -q (one file added)" 2.0
size_ratio many
size_ratio large
