#!/usr/bin/env bash
# Times a DOS program's road through the machine against the bare emulator: one .COM that exits
# at once from the interpreter's line (the road of kel run) against the emulator started on it
# with a settings file of its own; a batch file of ten such lines against the bare emulator
# running the same ten lines in one batch; a DOS command after the first at the interpreter's
# prompt, from Enter to the next prompt; and the conventional memory a program gets. Not a
# test; it prints figures (medians).
#   bench/dos_start.sh [BUILD-DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-9}
bin="$(cd "$build/bin" && pwd)"
source bench/dos_machine.sh
printf 'org 100h\nmov ax, 4C00h\nint 21h\n' > "$work/quit.asm"
nasm -f bin -o "$c/KEL/QUIT.COM" "$work/quit.asm"
nasm -f bin -o "$c/KEL/MEMFREE.COM" tests/dos/memfree.asm
for _ in $(seq 1 10); do printf 'QUIT\r\n'; done > "$c/KEL/TEN.BAT"

bare_conf() { # the lines of the autoexec after the mount
  printf '[mixer]\nnosound=true\n[midi]\nmpu401=none\n[autoexec]\nmount c "%s"\nc:\ncd \\KEL\n' "$c"
  printf '%s\n' "$@" exit
}
bare_conf QUIT.COM > "$work/bare.conf"
bare_conf "call TEN.BAT" > "$work/ten.conf"
bare_conf 'MEMFREE.COM > C:\KEL\BARE.TXT' > "$work/memory.conf"

source bench/timing.sh
median() {
  local times=()
  for _ in $(seq 1 "$runs"); do times+=("$(wall_seconds "$@")"); done
  middle "${times[@]}"
}

# At the interpreter's prompt on a terminal: the first DOS command starts the session, then
# each later one is timed from its Enter to the next prompt.
prompt_median() {
  python3 - "$bin/kelcmd" "$runs" <<'PY'
import os, pty, select, sys, time
program, runs = sys.argv[1], int(sys.argv[2])
pid, fd = pty.fork()
if pid == 0:
    os.execv(program, [program])
def until_prompt(deadline=30):
    seen, end = b"", time.time() + deadline
    while time.time() < end:
        if select.select([fd], [], [], 0.5)[0]:
            seen += os.read(fd, 4096)
            if seen.rstrip().endswith(b"C:\\KEL>"):
                return
    sys.exit("no prompt")
until_prompt()
os.write(fd, b"QUIT\r")
until_prompt()
times = []
for _ in range(runs):
    start = time.time()
    os.write(fd, b"QUIT\r")
    until_prompt()
    times.append(time.time() - start)
os.write(fd, b"EXIT\r")
os.waitpid(pid, 0)
times.sort()
print("%.4f" % times[len(times) // 2])
PY
}

bare_one=$(median bare "$work/bare.conf")
ours_one=$(median "$bin/kelcmd" "/C QUIT")
bare_ten=$(median bare "$work/ten.conf")
ours_ten=$(median "$bin/kelcmd" "/C TEN")
prompt=$(prompt_median)
bare "$work/memory.conf" >/dev/null 2>&1 </dev/null
bare_memory=$(tr -d '\r\n' < "$c/KEL/BARE.TXT")
ours_memory=$("$bin/kelcmd" "/C MEMFREE" | tr -d '\r\n')

echo "medians of $runs runs, seconds"
printf '%-52s %8.3f\n' "bare emulator start, one .COM" "$bare_one"
printf '%-52s %8.3f\n' "interpreter line to the program's end (kel run's)" "$ours_one"
printf '%-52s %8.2fx\n' "  against the bare start" "$(echo "$ours_one / $bare_one" | bc -l)"
printf '%-52s %8.3f\n' "bare emulator, ten lines in one batch" "$bare_ten"
printf '%-52s %8.3f\n' "batch file of ten DOS program lines" "$ours_ten"
printf '%-52s %8.2fx\n' "  against the bare batch" "$(echo "$ours_ten / $bare_ten" | bc -l)"
printf '%-52s %8.1f ms\n' "at the prompt, a DOS command after the first" "$(echo "$prompt * 1000" | bc -l)"
printf '%-52s %5s KiB\n' "conventional memory of a .COM, bare emulator" "$bare_memory"
printf '%-52s %5s KiB\n' "conventional memory of a .COM, through the machine" "$ours_memory"
