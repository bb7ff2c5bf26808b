#!/usr/bin/env bash
# Times pkunzip and pkzip against the other ZIP tools of this machine, side by side in one run:
# medians of whole-process runs, the ratios to the targets, the archive sizes and peak memory,
# on every shape of work: 2,000 mixed files, one 200 MiB file, 60,000 tiny files in 600 folders
# and in one, a source tree of 16,000 headers; threads (one, two cores, all cores); and 3,000
# list pairs copied by KELCOM through the interpreter, a command line each.
#
#   bench/archivers.sh [BIN_DIR]     BIN_DIR holds pkzip, pkunzip and kel (default build-rel/bin)
#
# RUNS (default 5) sets the runs per measure, SLOW_RUNS (default 3) those of the slow creators
# and of the corpora of many thousand files.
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
for corpus in many large tiny flat source; do cp -r "$work/corpus/$corpus" "$c/${corpus^^}"; done
echo "new" > "$c/ADDED.TXT"
host_out=$work/out
arc=$work/arc
mkdir -p "$arc"

# The archives everyone extracts are Debian zip's.
for corpus in many large tiny source; do
  (cd "$c/${corpus^^}" && zip -q -r "$arc/$corpus.zip" .)
  cp "$arc/$corpus.zip" "$c/ARC/${corpus^^}.ZIP"
done
# The copies are on the disk before anything is timed, so no run waits for their write-back.
sync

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
echo "Extracting (archives made by Debian zip), medians of $runs runs ($slow_runs for many thousand files); peak memory"
for corpus in many large tiny source; do
  upper=${corpus^^}
  count=$runs
  case $corpus in tiny | source) count=$slow_runs ;; esac
  measure "pkunzip $corpus" "$count" "$clean_out" \
    "'$bin/pkunzip' -d -o '\\ARC\\$upper.ZIP' '\\OUT\\'"
  measure "pkunzip $corpus, 1 thread" "$count" "$clean_out" \
    "KEL_ARCHIVER_THREADS=1 '$bin/pkunzip' -d -o '\\ARC\\$upper.ZIP' '\\OUT\\'"
  have taskset && measure "pkunzip $corpus, 2 cores" "$count" "$clean_out" \
    "taskset -c 0,1 '$bin/pkunzip' -d -o '\\ARC\\$upper.ZIP' '\\OUT\\'"
  have unzip && measure "unzip $corpus" "$count" "$clean_out" \
    "unzip -o -q '$arc/$corpus.zip' -d '$host_out'"
  have bsdtar && measure "bsdtar $corpus" "$count" "$clean_out" \
    "bsdtar -xf '$arc/$corpus.zip' -C '$host_out'"
  have 7zz && measure "7zz x $corpus" "$count" "$clean_out" \
    "7zz x -y '-o$host_out' '$arc/$corpus.zip'"
done

echo "Creating, medians of $runs runs ($slow_runs for zip, 7zz and many thousand files); peak memory"
for corpus in many large flat source; do
  upper=${corpus^^}
  count=$runs
  recurse=
  case $corpus in flat | source) count=$slow_runs ;; esac
  [ "$corpus" = source ] && recurse=-r
  measure "pkzip $corpus" "$count" "rm -f '$c/ARC/OURS.ZIP'" \
    "'$bin/pkzip' $recurse '\\ARC\\OURS.ZIP' '\\$upper\\*.*'"
  cp "$c/ARC/OURS.ZIP" "$arc/ours-$corpus.zip"
  if [ "$corpus" = many ]; then
    measure "pkzip $corpus, 1 thread" "$count" "rm -f '$c/ARC/OURS.ZIP'" \
      "KEL_ARCHIVER_THREADS=1 '$bin/pkzip' '\\ARC\\OURS.ZIP' '\\$upper\\*.*'"
    have taskset && measure "pkzip $corpus, 2 cores" "$count" "rm -f '$c/ARC/OURS.ZIP'" \
      "taskset -c 0,1 '$bin/pkzip' '\\ARC\\OURS.ZIP' '\\$upper\\*.*'"
  fi
  have zip && measure "zip $corpus" "$slow_runs" "rm -f '$arc/zip-$corpus.zip'" \
    "cd '$c/$upper' && zip -q -r '$arc/zip-$corpus.zip' ."
  have 7zz && measure "7zz a -tzip $corpus" "$slow_runs" "rm -f '$arc/7zz-$corpus.zip'" \
    "cd '$c/$upper' && 7zz a -tzip '$arc/7zz-$corpus.zip' ."
done

echo "Adding one file to the archive of the many files"
measure "pkzip/a" "$runs" "cp '$arc/ours-many.zip' '$c/ARC/ADD.ZIP'" \
  "cd '$c' && '$bin/pkzip' /a '\\ARC\\ADD.ZIP' '\\ADDED.TXT'"
have zip && measure "zip -q (one file added)" "$runs" "cp '$arc/zip-many.zip' '$arc/add.zip'" \
  "cd '$c' && zip -q '$arc/add.zip' ADDED.TXT"

echo "Command lines: 3,000 list pairs copied by KELCOM, two lines (cd, copy) a pair"
mkdir -p "$c/PAIRS" "$c/COPIED"
pairs=()
for i in $(seq 1 3000); do
  echo "$i" > "$c/PAIRS/P$i.TXT"
  pairs+=("P$i.TXT" 'C:\PAIRS')
done
measure "kel copy 3000 pairs" "$slow_runs" "rm -rf '$c/COPIED' && mkdir '$c/COPIED'" \
  "'$bin/kel' copy 'C:\COPIED' ${pairs[*]@Q}"
seconds[per line]=$(echo "scale=6; ${seconds[kel copy 3000 pairs]} / 6000" | bc)
printf '  %-28s %8.2f ms\n' "a command line" "$(echo "${seconds[per line]} * 1000" | bc)"

echo "Sizes"
for corpus in many large flat source; do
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
# row WORK OURS PEERS TARGET: one row of the table, ours against the fastest of the peers.
row() {
  local work=$1 ours=$2 target=$3 best="" best_name=""
  shift 3
  for peer in "$@"; do
    [ -n "${seconds[$peer]:-}" ] || continue
    if [ -z "$best" ] || [ "$(echo "${seconds[$peer]} < $best" | bc)" -eq 1 ]; then
      best=${seconds[$peer]} best_name=$peer
    fi
  done
  [ -n "$best" ] || { printf '  %-36s %8.3f s  (no peer)\n' "$work" "${seconds[$ours]}"; return; }
  printf '  %-36s %8.3f s  %-22s %8.3f s  %6.3fx  (target %s)\n' "$work" "${seconds[$ours]}" \
    "$best_name" "$best" "$(echo "scale=3; ${seconds[$ours]} / $best" | bc)" "$target"
}
echo "The table ($(nproc) cores): ours, the best peer, ours / best"
row "pack 2,000 mixed files" "pkzip many" "0.8" "7zz a -tzip many" "zip many"
row "pack one 200 MiB file" "pkzip large" "keep" "zip large" "7zz a -tzip large"
row "pack 60,000 tiny files, one folder" "pkzip flat" "0.5" "zip flat" "7zz a -tzip flat"
row "pack a source tree (-r)" "pkzip source" "0.5" "zip source" "7zz a -tzip source"
row "unpack 2,000 mixed files" "pkunzip many" "keep" "bsdtar many" "unzip many" "7zz x many"
row "unpack one 200 MiB member" "pkunzip large" "0.2 of unzip" "unzip large"
row "unpack 60,000 tiny files" "pkunzip tiny" "0.7 of unzip" "unzip tiny"
row "unpack a source tree" "pkunzip source" "0.7 of bsdtar" "bsdtar source"
printf '  %-36s %8.2f ms a line  (target 2 ms)\n' "3,000 list pairs through copy" \
  "$(echo "${seconds[per line]} * 1000" | bc)"
for corpus in many large flat source; do
  [ -f "$arc/zip-$corpus.zip" ] || continue
  printf '  %-36s %8.4f  (ours / zip, keep below 1)\n' "size, $corpus" \
    "$(echo "scale=4; $(stat -c %s "$arc/ours-$corpus.zip") / $(stat -c %s "$arc/zip-$corpus.zip")" | bc)"
done
