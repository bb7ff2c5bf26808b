#!/usr/bin/env bash
# Times shots against their targets: the bare emulator's start with a window on a virtual
# display (it ends at once), one kel shot of a tiny DOS program that draws and waits, and kel
# check --shots on 100 archives of such programs, on every core; then prints the two targets:
# one shot within the emulator's start + SECONDS + 0.5 s, and 100 within 1.3 x (100 / cores) x
# one shot. Not a test; it prints figures (medians).
#   bench/shots.sh [BUILD-DIR] [RUNS] [SECONDS] [ARCHIVES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
seconds=${3:-2}
archives=${4:-100}
bin="$(cd "$build/bin" && pwd)"
for tool in dosbox nasm Xvfb zip bc; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done

work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY
export KEL_MACHINE="$work/machine"
"$bin/kel" init >/dev/null
play="$KEL_MACHINE/c/PLAY"
mkdir -p "$play" "$work/src" "$work/home"
nasm -f bin -i cmake/dos/ -o "$work/src/SHOW.EXE" tests/dos/show13.asm
for n in $(seq -f '%03g' 1 "$archives"); do
  cp "$work/src/SHOW.EXE" "$work/src/P$n.exe"
  (cd "$work/src" && zip -q -X "$play/P$n.Z" "P$n.exe")
done

source bench/timing.sh
median() {
  local times=()
  for _ in $(seq 1 "$runs"); do times+=("$(wall_seconds "$@")"); done
  printf '%.3f\n' "$(middle "${times[@]}")"
}

# The bare emulator with a window on a virtual display of its own, ending at once.
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" 2>/dev/null &
server=$!
while [ ! -s "$work/display" ]; do sleep 0.05; done
printf '[mixer]\nnosound=true\n[autoexec]\nexit\n' >"$work/bare.conf"
bare() {
  env DISPLAY=":$(cat "$work/display")" HOME="$work/home" SDL_AUDIODRIVER=dummy \
    dosbox -conf "$work/bare.conf"
}
start=$(median bare)

one=$(median "$bin/kel" shot 'C:\PLAY' P001.Z "$work/one.png" --after "$seconds")
cores=$(nproc)
runs=$(( runs < 3 ? runs : 3 ))
many=$(median "$bin/kel" check --fresh --shots "$work/sheet" --after "$seconds" 'C:\PLAY')
shots=$(ls "$work/sheet/shots" | grep -vc no-shot || true)

echo "cores: $cores; load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "the bare emulator's start (with a window, ending at once): $start s"
echo "one shot after $seconds s: $one s (target $(echo "$start + $seconds + 0.5" | bc) s)"
echo "$archives archives' shots ($shots pictures): $many s (target" \
  "$(echo "1.3 * $archives / $cores * $one" | bc -l | xargs printf '%.3f') s)"
