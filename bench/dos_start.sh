#!/usr/bin/env bash
# Times a DOS program's road through the machine: from the interpreter's line to the program's
# end for a .COM that exits at once, against the bare emulator started on the same program with
# a settings file of its own; and a batch file of ten such lines. Not a test; it prints figures.
#   bench/dos_start.sh [BUILD-DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-9}
bin="$(cd "$build/bin" && pwd)"
command -v dosbox >/dev/null && command -v nasm >/dev/null || { echo "needs dosbox and nasm" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KEL_MACHINE="$work/machine" KEL_HEADLESS=1
"$bin/kel" init >/dev/null
c="$KEL_MACHINE/c"
printf 'org 100h\nmov ax, 4C00h\nint 21h\n' > "$work/quit.asm"
nasm -f bin -o "$c/QUIT.COM" "$work/quit.asm"
for _ in $(seq 1 10); do printf 'QUIT\r\n'; done > "$c/TEN.BAT"

mkdir -p "$work/home"
cat > "$work/bare.conf" <<CONF
[mixer]
nosound=true
[midi]
mpu401=none
[autoexec]
mount c "$c"
c:
QUIT.COM
exit
CONF

median() {
  local times=() start end
  for _ in $(seq 1 "$runs"); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 </dev/null
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

bare=$(median env HOME="$work/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy dosbox -conf "$work/bare.conf")
ours=$(median "$bin/kelcmd" "/C QUIT")
ten=$(median "$bin/kelcmd" "/C TEN")
echo "medians of $runs runs, seconds"
printf '%-44s %8.3f\n' "bare emulator start, one .COM" "$bare"
printf '%-44s %8.3f\n' "interpreter line to the program's end" "$ours"
printf '%-44s %8.1f%%\n' "our overhead over the bare start" "$(echo "($ours - $bare) * 100 / $bare" | bc -l)"
printf '%-44s %8.3f\n' "batch file of ten DOS program lines" "$ten"
printf '%-44s %8.3f\n' "  per line" "$(echo "$ten / 10" | bc -l)"
