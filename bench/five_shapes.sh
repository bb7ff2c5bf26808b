#!/usr/bin/env bash
# Times the archivers on five shapes of work side by side with unzip, 7zz and bsdtar, in one run:
#   R  the host's documentation tree (less the names DOS cannot spell, and links)
#   S  300 game-like files: programs, pictures, sounds and text in four folders
#   T  200,000 files of 0 to 10 bytes in 2,000 folders
#   U  one file of 1 GiB, text and random-like bytes in turn
#   V  1,000 files, one of them 300 MiB
# For each: pack, unpack into an empty folder, unpack over the last unpack, and test; the medians
# of whole-process runs with peak memory and the cores busy (CPU %), all cores; T also on two
# cores, beside the floor: bench/tiny_floor.c making the same files with nothing but the calls
# an unpacker needs. Every tool unpacks and tests the archive Debian's zip made.
#
#   bench/five_shapes.sh [BIN_DIR]   BIN_DIR holds pkzip, pkunzip and kel (default build/bin)
#
# RUNS (default 5) sets the runs per measure, SLOW_RUNS (default 1) those of the peers packing U
# and V, which take half a minute and more a run.
# ONLY="T U" picks the shapes. KEL_BENCH_DIR keeps the corpora between runs.
# Not a test: it prints figures and judges nothing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build/bin}" && pwd)
runs=${RUNS:-5}
slow_runs=${SLOW_RUNS:-1}
shapes=${ONLY:-R S T U V}
for tool in zip unzip 7zz bsdtar taskset bc gcc /usr/bin/time; do
  command -v "$tool" >/dev/null 2>&1 ||
    { echo "needs $tool (bench/archivers.sh installs the peers)" >&2; exit 2; }
done
for program in pkzip pkunzip kel; do
  [ -x "$bin/$program" ] || { echo "no $program in $bin: build the project first" >&2; exit 1; }
done
source "$here/corpora.sh"

if [ -n "${KEL_BENCH_DIR:-}" ]; then
  work=$KEL_BENCH_DIR
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/src" "$work/arc" "$work/out"
gcc -O2 -pthread -o "$work/tiny_floor" "$here/tiny_floor.c"

# random_like FILE BYTES / text_like FILE BYTES SEED: a file of bytes that do not deflate, or do
# as text does (lines of a small vocabulary with numbers).
random_like() { head -c "$2" /dev/urandom > "$1"; }
text_like() {
  awk -v size="$2" -v seed="$3" 'BEGIN {
    srand(seed)
    split("the of level sprite sound map tile enemy score player door key wall floor " \
          "light dark water fire stone gold sword shield", w, " ")
    n = length(w)
    while (written < size) {
      line = ""
      for (k = 0; k < 4 + int(rand() * 10); ++k) line = line w[1 + int(rand() * n)] " "
      line = line int(rand() * 100000) "\n"
      if (written + length(line) > size) line = substr(line, 1, size - written)
      printf "%s", line; written += length(line)
    }
  }' > "$1"
}
# mixed_file FILE MIB: 4 MiB runs of text and random-like bytes in turn.
mixed_file() {
  text_like "$work/run.txt" 4194304 7
  for ((i = 0; i < $2 / 4; ++i)); do
    if ((i % 2)); then head -c 4194304 /dev/urandom; else cat "$work/run.txt"; fi
  done > "$1"
}

make_shape() {
  local dir=$work/src/$1
  [ -e "$dir.done" ] && return
  rm -rf "$dir" && mkdir -p "$dir"
  case $1 in
    R)
      cp -r /usr/share/doc "$dir/doc" 2>/dev/null || true
      find "$dir" -type l -delete
      find "$dir" -depth -name '*[][+:;,=<>?"*| ]*' -exec rm -rf {} +
      ;;
    S)
      mkdir -p "$dir/GAME/GFX" "$dir/GAME/SOUND" "$dir/GAME/DATA"
      for i in $(seq 1 20); do random_like "$dir/GAME/PROG$i.EXE" $(((i * 7919 % 2000 + 100) * 1024)); done
      for i in $(seq 1 100); do text_like "$dir/GAME/GFX/PIC$i.PCX" $(((i * 104729 % 500 + 10) * 1024)) "$i"; done
      for i in $(seq 1 80); do random_like "$dir/GAME/SOUND/SND$i.VOC" $(((i * 7901 % 1000 + 50) * 1024)); done
      for i in $(seq 1 100); do text_like "$dir/GAME/DATA/LEVEL$i.DAT" $(((i * 331 % 20 + 1) * 1024)) "$i"; done
      ;;
    T) small_files "$dir" 200000 2000 10 ;;
    U) mixed_file "$dir/DISK.IMG" 1024 ;;
    V)
      mkdir -p "$dir/FILES"
      mixed_file "$dir/CD.IMG" 300
      for i in $(seq 1 999); do text_like "$dir/FILES/F$i.TXT" $(((i * 7919 % 100 + 1) * 1024)) "$i"; done
      ;;
  esac
  touch "$dir.done"
}

export KEL_MACHINE=$work/machine
rm -rf "$KEL_MACHINE"
"$bin/kel" init >/dev/null
c=$KEL_MACHINE/c
mkdir -p "$c/ARC" "$c/OUT"
for shape in $shapes; do
  make_shape "$shape"
  rm -rf "${c:?}/$shape" && cp -al "$work/src/$shape" "$c/$shape"  # no link: it would lead off the drive
  [ -s "$work/arc/$shape.zip" ] || (cd "$work/src/$shape" && zip -q -r "$work/arc/$shape.zip" .)
  cp "$work/arc/$shape.zip" "$c/ARC/$shape.ZIP"
done
sync

declare -A seconds memory cpu
# measure NAME RUNS PREPARE COMMAND: the median wall time of COMMAND (PREPARE run untimed before
# each run), the largest peak memory and the CPU share of the median run.
measure() {
  local name=$1 count=$2 prepare=$3 command=$4 times=() peaks=() shares=() start end
  for ((i = 0; i < count; ++i)); do
    eval "$prepare"
    sync
    start=$EPOCHREALTIME
    /usr/bin/time -f '%M %P' -o "$work/usage" bash -c "$command" >/dev/null 2>&1 </dev/null || true
    end=$EPOCHREALTIME
    times+=("$(echo "$end - $start" | bc)")
    read -r peak share < <(tail -1 "$work/usage")
    peaks+=("$peak")
    shares+=("$share")
  done
  seconds[$name]=$(printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((count + 1) / 2))p")
  memory[$name]=$(($(printf '%s\n' "${peaks[@]}" | sort -n | tail -1) / 1024))
  cpu[$name]=$(printf '%s\n' "${shares[@]}" | sort -n | sed -n "$(((count + 1) / 2))p")
  printf '  %-30s %8.3f s  %6s MiB  %6s\n' "$name" "${seconds[$name]}" "${memory[$name]}" \
    "${cpu[$name]}"
}

empty_out='rm -rf "$c/OUT" "$work/out" && mkdir -p "$c/OUT" "$work/out"'
for shape in $shapes; do
  z=$work/arc/$shape.zip
  echo "$shape: medians of $runs runs; peak memory; CPU"
  pack_runs=$runs
  case $shape in U | V) pack_runs=$slow_runs ;; esac
  measure "pkzip $shape" "$runs" "rm -f '$c/ARC/OURS.ZIP'" \
    "'$bin/pkzip' -r '\\ARC\\OURS.ZIP' '\\$shape\\*.*'"
  measure "zip $shape" "$pack_runs" "rm -f '$work/zip.zip'" "cd '$work/src/$shape' && zip -q -r '$work/zip.zip' ."
  measure "7zz a $shape" "$pack_runs" "rm -f '$work/7zz.zip'" "cd '$work/src/$shape' && 7zz a -tzip '$work/7zz.zip' ."
  measure "bsdtar c $shape" "$pack_runs" "rm -f '$work/tar.zip'" \
    "cd '$work/src/$shape' && bsdtar --format zip -cf '$work/tar.zip' ."

  measure "pkunzip $shape" "$runs" "$empty_out" "'$bin/pkunzip' -d '\\ARC\\$shape.ZIP' '\\OUT\\'"
  measure "unzip $shape" "$runs" "$empty_out" "unzip -q '$z' -d '$work/out'"
  measure "7zz x $shape" "$runs" "$empty_out" "7zz x -y '-o$work/out' '$z'"
  measure "bsdtar x $shape" "$runs" "$empty_out" "bsdtar -xf '$z' -C '$work/out'"

  # Over the last unpack: each tool unpacks once untimed, so its own output stands there.
  eval "$empty_out"
  "$bin/pkunzip" -d "\\ARC\\$shape.ZIP" '\OUT\' >/dev/null 2>&1 || true
  unzip -q "$z" -d "$work/out" >/dev/null 2>&1 || true
  measure "pkunzip -o $shape" "$runs" ":" "'$bin/pkunzip' -d -o '\\ARC\\$shape.ZIP' '\\OUT\\'"
  # The peers take half a minute and more over the 200,000 files of T.
  over_runs=$runs
  [ "$shape" = T ] && over_runs=$slow_runs
  measure "unzip -o $shape" "$over_runs" ":" "unzip -o -q '$z' -d '$work/out'"
  measure "7zz x over $shape" "$over_runs" ":" "7zz x -y '-o$work/out' '$z'"
  measure "bsdtar x over $shape" "$over_runs" ":" "bsdtar -xf '$z' -C '$work/out'"

  measure "pkunzip -t $shape" "$runs" ":" "'$bin/pkunzip' -t '\\ARC\\$shape.ZIP'"
  measure "pkunzip -tq $shape" "$runs" ":" "'$bin/pkunzip' -t -q '\\ARC\\$shape.ZIP'"
  measure "unzip -tq $shape" "$runs" ":" "unzip -tq '$z'"
  measure "7zz t $shape" "$runs" ":" "7zz t '$z'"
  measure "bsdtar -xO $shape" "$runs" ":" "bsdtar -xOf '$z'"

  if [ "$shape" = T ]; then
    echo "T on two cores, and the floor: 200,000 files of 5 bytes in 2,000 folders"
    measure "pkunzip T, 2 cores" "$runs" "$empty_out" \
      "taskset -c 0,1 '$bin/pkunzip' -d '\\ARC\\T.ZIP' '\\OUT\\'"
    for threads in 8 "$(nproc)"; do
      measure "floor, $threads threads" "$runs" "$empty_out" \
        "'$work/tiny_floor' '$c/OUT' 200000 2000 5 $threads"
    done
    measure "floor, 2 cores" "$runs" "$empty_out" \
      "taskset -c 0,1 '$work/tiny_floor' '$c/OUT' 200000 2000 5 3"
  fi
done

# row WORK OURS PEERS...: ours against the fastest peer, with both peaks.
row() {
  local work=$1 ours=$2 best="" best_name=""
  shift 2
  [ -n "${seconds[$ours]:-}" ] || return 0
  for peer in "$@"; do
    [ -n "${seconds[$peer]:-}" ] || continue
    if [ -z "$best" ] || [ "$(echo "${seconds[$peer]} < $best" | bc)" -eq 1 ]; then
      best=${seconds[$peer]} best_name=$peer
    fi
  done
  printf '| %-18s | %7.3f s | %5s MiB | %5s | %-20s | %7.3f s | %5s MiB | %6.3fx |\n' "$work" \
    "${seconds[$ours]}" "${memory[$ours]}" "${cpu[$ours]}" "$best_name" "$best" \
    "${memory[$best_name]}" "$(echo "scale=3; ${seconds[$ours]} / $best" | bc)"
}
echo
echo "The table ($(nproc) cores): ours, the best peer, ours / best"
echo "| work               | ours      | peak      | CPU   | best peer            | its time  | its peak  | ratio   |"
echo "|---|---|---|---|---|---|---|---|"
for s in $shapes; do
  row "pack $s" "pkzip $s" "zip $s" "7zz a $s" "bsdtar c $s"
  row "unpack $s" "pkunzip $s" "unzip $s" "7zz x $s" "bsdtar x $s"
  row "unpack over $s" "pkunzip -o $s" "unzip -o $s" "7zz x over $s" "bsdtar x over $s"
  row "test $s" "pkunzip -t $s" "unzip -tq $s" "7zz t $s" "bsdtar -xO $s"
  row "test -q $s" "pkunzip -tq $s" "unzip -tq $s" "7zz t $s" "bsdtar -xO $s"
done
if [ -n "${seconds[pkunzip T]:-}" ]; then
  row "T / floor" "pkunzip T" "floor, 8 threads" "floor, $(nproc) threads"
  row "T / floor, 2 cores" "pkunzip T, 2 cores" "floor, 2 cores"
fi
