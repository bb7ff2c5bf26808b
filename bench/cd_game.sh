#!/usr/bin/env bash
# What a CD game costs on the road of kel run: an archive GAME.ZIP holding GAME.EXE and a CD
# image of SIZE MiB (600 unless told) in CD\GAME.ISO, run twice in the same program directory.
# It gives the time from kel run's start to the program's first line on the first run (the
# image unpacked) and on the second (the image is already there, byte for byte the member), and
# the start of the same program without an image beside. Not a test; it prints figures.
#   bench/cd_game.sh [BUILD-DIR] [SIZE-MIB]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
size=${2:-600}
bin="$(cd "$build/bin" && pwd)"
command -v genisoimage >/dev/null && command -v zip >/dev/null ||
  { echo "needs genisoimage and zip" >&2; exit 2; }
source bench/dos_machine.sh
nasm -f bin -i cmake/dos/ -o "$work/GAME.EXE" tests/dos/hello.asm

mkdir -p "$work/disc" "$work/game/CD" "$c/PLAY" "$c/BARE"
# Half text-like, half random: a CD's data shrinks a little under deflate.
python3 - "$work/disc/DATA.BIN" "$size" <<'PY'
import os, sys
path, mib = sys.argv[1], int(sys.argv[2])
with open(path, "wb") as out:
    words = b"the level map sound sprite palette music speech video " * 19000
    for i in range(mib):
        out.write(os.urandom(1 << 20) if i % 2 else words[: 1 << 20])
PY
genisoimage -quiet -o "$work/game/CD/GAME.ISO" "$work/disc"
cp "$work/GAME.EXE" "$work/game/GAME.EXE"
(cd "$work/game" && zip -qr -1 "$c/PLAY/GAME.ZIP" .)
(cd "$work/game" && zip -q "$c/BARE/GAME.ZIP" GAME.EXE)
rm -rf "$work/disc" "$work/game"

# Seconds from kel run's start to the program's first line.
first_line() {
  python3 - "$bin/kel" "$1" <<'PY'
import subprocess, sys, time
start = time.monotonic()
run = subprocess.Popen([sys.argv[1], "run", sys.argv[2], "GAME.ZIP"], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
for line in run.stdout:
    if b"hello" in line:
        print("%.2f" % (time.monotonic() - start))
        break
run.wait()
PY
}
printf 'CD game of %s MiB (GAME.ZIP: %s MiB packed), kel run to the first line:\n' "$size" \
  "$(( $(stat -c %s "$c/PLAY/GAME.ZIP") / 1048576 ))"
printf '  first run (image unpacked):      %s s\n' "$(first_line 'C:\PLAY')"
printf '  second run (image there already): %s s\n' "$(first_line 'C:\PLAY')"
printf '  the program alone, no image:      %s s\n' "$(first_line 'C:\BARE')"
