#!/usr/bin/env bash
# Times what a DOS program writes on its way out of the machine: 1 MiB in writes of 80 bytes into
# a redirected file, through the interpreter against the bare emulator's own shell; and how late
# the bytes of a program that writes one a clock tick (18.2 a second) reach our output, against
# the times the ticks give. Not a test; it prints figures (medians).
#   bench/dos_output.sh [BUILD-DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
bin="$(cd "$build/bin" && pwd)"
source bench/dos_machine.sh
cat > "$work/big.asm" <<'ASM'
        org 100h
        mov si, 13108           ; 1 MiB and a little, in writes of 80 bytes
.next:  mov ah, 40h
        mov bx, 1
        mov cx, 80
        mov dx, line
        int 21h
        dec si
        jnz .next
        mov ax, 4C00h
        int 21h
line    times 78 db 'x'
        db 13, 10
ASM
cat > "$work/ticks.asm" <<'ASM'
        org 100h
        mov si, 40              ; a byte at each of 40 ticks
.next:  xor ax, ax
        int 1Ah
        mov bx, dx
.wait:  xor ax, ax
        int 1Ah
        cmp dx, bx
        je .wait
        mov dl, '.'
        mov ah, 02h
        int 21h
        dec si
        jnz .next
        mov ax, 4C00h
        int 21h
ASM
nasm -f bin -o "$c/KEL/BIG.COM" "$work/big.asm"
nasm -f bin -o "$c/KEL/TICKS.COM" "$work/ticks.asm"
printf '[mixer]\nnosound=true\n[midi]\nmpu401=none\n[autoexec]\nmount c "%s"\nc:\ncd \\KEL\nBIG > BARE.TXT\nexit\n' "$c" > "$work/big.conf"

source bench/timing.sh
median() {
  local times=()
  for _ in $(seq 1 "$runs"); do times+=("$(wall_seconds "$@")"); done
  middle "${times[@]}"
}

bare_big=$(median bare "$work/big.conf")
ours_big=$(median "$bin/kelcmd" "/C BIG > OURS.TXT")
cmp -s "$c/KEL/BARE.TXT" "$c/KEL/OURS.TXT" || { echo "the two files differ" >&2; exit 1; }
# Each byte's lateness: when it came, against the ticks it was written at.
lateness=$(python3 - "$bin/kelcmd" "$runs" <<'PY'
import os, subprocess, sys, time
program, runs = sys.argv[1], int(sys.argv[2])
tick = 65536 / 1193182
worst = []
for _ in range(runs):
    child = subprocess.Popen([program, "/C TICKS"], stdout=subprocess.PIPE)
    times = []
    while True:
        byte = child.stdout.read(1)
        if not byte:
            break
        times.append(time.monotonic())
    child.wait()
    # The ticks' times as early as no byte comes before its own; each byte's lateness past that.
    start = min(t - i * tick for i, t in enumerate(times))
    worst.append(max(t - (start + i * tick) for i, t in enumerate(times)))
worst.sort()
print("%.1f" % (worst[len(worst) // 2] * 1000))
PY
)

echo "medians of $runs runs"
printf '%-58s %8.3f s\n' "1 MiB in 80-byte writes into a file, bare emulator" "$bare_big"
printf '%-58s %8.3f s\n' "the same through the interpreter's redirection" "$ours_big"
printf '%-58s %8.2fx\n' "  against the bare emulator" "$(echo "$ours_big / $bare_big" | bc -l)"
printf '%-58s %8s ms\n' "a byte written at each tick: the latest, behind its tick" "$lateness"
