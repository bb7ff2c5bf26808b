# What the DOS benchmarks share, read in by each with `source bench/dos_machine.sh` once bin names
# the build's programs: the tools they need, a machine of their own in a temporary folder with
# C:\KEL current (c its drive's folder, work the folder, removed on exit), and the bare emulator.
command -v dosbox >/dev/null && command -v nasm >/dev/null && command -v python3 >/dev/null ||
  { echo "needs dosbox, nasm and python3" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KEL_MACHINE="$work/machine" KEL_HEADLESS=1
"$bin/kel" init >/dev/null
"$bin/kel" cd 'C:\KEL' >/dev/null
c="$KEL_MACHINE/c"
mkdir -p "$work/home"

# bare CONF: the emulator on its own, on a settings file of the benchmark's.
bare() { env HOME="$work/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy dosbox -conf "$1"; }
