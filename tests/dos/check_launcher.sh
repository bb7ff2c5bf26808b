#!/usr/bin/env bash
# Runs KELRUN.COM around the test programs in real DOSBox, headless, and checks what it
# reports in KELRUN.OUT, what the programs wrote and DOSBox's errorlevel afterwards.
# Usage: check_launcher.sh BUILD_DIR   (exits non-zero when any case goes wrong)
set -uo pipefail

build=${1:?usage: check_launcher.sh BUILD_DIR}
launcher=$build/emulator/launcher/KELRUN.COM
programs=$build/tests/dos
for file in "$launcher" "$programs/TAIL.COM" "$programs/HELLO.EXE"; do
  [[ -f $file ]] || { echo "missing $file: build first" >&2; exit 2; }
done
command -v dosbox >/dev/null || { echo "dosbox is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
cases=0

crlf() { [[ $# -gt 0 ]] && printf '%s\r\n' "$@"; }

# A machine of its own for each case: C: with the programs in C:\PLAY and a long-named
# folder, D: with a folder, and the scratch drive holding the launcher.
new_machine() {
  machine=$work/$1
  mkdir -p "$machine/c/PLAY" "$machine/c/Long Folder Name/Sub" "$machine/d/SUB" "$machine/scratch"
  cp "$programs"/*.COM "$programs"/*.EXE "$machine/c/PLAY/"
  cp "$launcher" "$machine/scratch/KELRUN.COM"
}

# check NAME: runs the launcher on the machine made by new_machine NAME.
#   input      lines of KELRUN.IN (written with CR LF unless endings=lf); unset: no file
#   want       the lines KELRUN.OUT must hold
#   want_out   the lines the program must write to stdout (unset: not checked)
#   stdin      text fed to the program's stdin (unset: no redirection)
#   scratch    the scratch drive's letter (Y unless set)
check() {
  local name=$1 letter=${scratch:-Y} redirect="> ${scratch:-Y}:\\STDOUT" level
  if [[ -v input ]]; then
    if [[ ${endings:-crlf} == lf ]]; then printf '%s\n' "${input[@]}"; else crlf "${input[@]}"; fi \
      > "$machine/scratch/KELRUN.IN"
  fi
  if [[ -v stdin ]]; then
    printf '%s' "$stdin" > "$machine/scratch/STDIN"
    redirect="< $letter:\\STDIN $redirect"
  fi
  # The launcher ends with the program's code, or 255 when none ran.
  level=255
  local first
  for first in "${want[@]:0:2}"; do
    [[ $first =~ ^EXIT\ ([0-9]+) ]] && level=${BASH_REMATCH[1]}
  done
  local test_level="if errorlevel $level if not errorlevel $((level + 1)) echo ok> $letter:\\LEVEL"
  [[ $level == 255 ]] && test_level="if errorlevel 255 echo ok> $letter:\\LEVEL"
  cat > "$machine/dosbox.conf" <<EOF
[mixer]
nosound=true
[midi]
mpu401=none
[speaker]
pcspeaker=false
[autoexec]
mount c "$machine/c"
mount d "$machine/d"
mount $letter "$machine/scratch"
c:
$letter:\\KELRUN.COM $letter $redirect
$test_level
exit
EOF
  local start=$SECONDS
  HOME=$machine SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout -k 5 30 dosbox -conf "$machine/dosbox.conf" >"$machine/dosbox.log" 2>&1
  local problems=()
  if ! cmp -s <(crlf "${want[@]}") "$machine/scratch/KELRUN.OUT"; then
    problems+=("KELRUN.OUT: want $(crlf "${want[@]}" | tr '\r\n' '|.'), got $(tr '\r\n' '|.' 2>/dev/null <"$machine/scratch/KELRUN.OUT" || echo nothing)")
  fi
  if [[ -v want_out ]] && ! cmp -s <(crlf "${want_out[@]}") "$machine/scratch/STDOUT"; then
    problems+=("stdout: want $(crlf "${want_out[@]}" | tr '\r\n' '|.'), got $(tr '\r\n' '|.' 2>/dev/null <"$machine/scratch/STDOUT" || echo nothing)")
  fi
  # DOSBox opens an IF line's redirection even when the condition fails: look for the text.
  [[ -s $machine/scratch/LEVEL ]] || problems+=("errorlevel is not $level")
  ((cases++))
  if ((${#problems[@]})); then
    ((failures++))
    echo "FAIL $name ($((SECONDS - start)) s)"
    printf '  %s\n' "${problems[@]}"
  else
    echo "ok   $name"
  fi
  unset input want want_out stdin scratch endings
}

# The tail reaches the program byte for byte, its code comes back, the drives are set.
new_machine tail
input=('C:\PLAY\TAIL.COM' ' hello /x "q q"  42 ' C 'C:\PLAY' 'D:\SUB')
want=('EXIT 42 0' 'DRIVE C' 'C:\PLAY' 'D:\SUB')
want_out=('[ hello /x "q q"  42 ]')
check tail

# An empty tail, lines ending in LF alone, a drive line with a colon in line 3.
new_machine empty-tail
input=('C:\PLAY\TAIL.COM' '' 'D:' 'C:\' 'D:\SUB')
endings=lf
want=('EXIT 0 0' 'DRIVE D' 'C:\' 'D:\SUB')
want_out=('[]')
check empty-tail

# The longest tail DOS passes, and an exit code taken modulo 256.
long_tail=" 300$(printf 'x%.0s' {1..122})"
new_machine longest-tail
input=('C:\PLAY\TAIL.COM' "$long_tail" C 'C:\')
want=('EXIT 44 0' 'DRIVE C' 'C:\')
want_out=("[$long_tail]")
check longest-tail

# A long host name reached through its 8.3 alias, in upper or lower case.
new_machine long-name
input=('c:\play\tail.com' ' 5' c 'c:\longfo~1\sub')
want=('EXIT 5 0' 'DRIVE C' 'C:\LONGFO~1\SUB')
check long-name

# A program's relative file lands in the current directory set for it.
new_machine write
input=('C:\PLAY\WRITE.COM' '' C 'C:\PLAY')
want=('EXIT 0 0' 'DRIVE C' 'C:\PLAY')
check write
if ! cmp -s <(crlf 'written by a DOS program') "$machine/c/PLAY/WRITTEN.TXT"; then
  echo "FAIL write: WRITTEN.TXT is missing or wrong"; ((failures++))
fi

# The drive and directories a program leaves behind are reported as it left them.
new_machine move
input=('C:\PLAY\MOVE.COM' ' D:\SUB ' C 'C:\PLAY' 'D:\')
want=('EXIT 0 0' 'DRIVE D' 'C:\PLAY' 'D:\SUB')
check move

new_machine move-fails
input=('C:\PLAY\MOVE.COM' ' D:\NOPE' C 'C:\PLAY' 'D:\')
want=('EXIT 3 0' 'DRIVE C' 'C:\PLAY' 'D:\')
check move-fails

# An EXE with a relocation loads and runs; stdin and stdout redirections reach programs.
new_machine hello
input=('C:\PLAY\HELLO.EXE' '' C 'C:\')
want=('EXIT 3 0' 'DRIVE C' 'C:\')
want_out=('hello from an EXE')
check hello

new_machine echoin
input=('C:\PLAY\ECHOIN.COM' '' C 'C:\')
stdin=$'first line\r\nsecond line\r\n'
want=('EXIT 0 0' 'DRIVE C' 'C:\')
want_out=('first line' 'second line')
check echoin

new_machine screen
input=('C:\PLAY\SCREEN.COM' '' C 'C:\')
want=('EXIT 0 0' 'DRIVE C' 'C:\')
want_out=('to stdout')
check screen

# Any scratch drive letter works.
new_machine scratch-e
input=('C:\PLAY\TAIL.COM' ' 9' C 'C:\')
scratch=E
want=('EXIT 9 0' 'DRIVE C' 'C:\')
check scratch-e

# Executables DOSBox would hang on or run as garbage are refused before loading.
# Each row: name, bytes to write over a copy of HELLO.EXE as "offset:hex hex ...", or a file.
bad_exe() {
  local name=$1 program=$2 result=$3
  new_machine "$name"
  case $name in
    truncated) head -c 70 "$programs/HELLO.EXE" >"$machine/c/PLAY/$program" ;;
    text-exe) printf 'not a program\r\n' >"$machine/c/PLAY/$program" ;;
    empty-com) : >"$machine/c/PLAY/$program" ;;
    huge-com) head -c 65281 /dev/zero >"$machine/c/PLAY/$program" ;;
    *)
      cp "$programs/HELLO.EXE" "$machine/c/PLAY/$program"
      local offset=${4%%:*} byte position
      position=$offset
      for byte in ${4#*:}; do
        printf "\\x$byte" | dd of="$machine/c/PLAY/$program" bs=1 seek="$position" conv=notrunc status=none
        ((position++))
      done
      ;;
  esac
  input=("C:\\PLAY\\$program" '' C 'C:\')
  want=("$result" 'DRIVE C' 'C:\')
  check "$name"
}
bad_exe truncated TRUNC.EXE 'BAD 11'
bad_exe text-exe X.EXE 'BAD 11'
bad_exe empty-com EMPTY.COM 'BAD 11'
bad_exe huge-com HUGE.COM 'BAD 8'
bad_exe last-page-512 LAST.EXE 'BAD 11' '2:00 02'
bad_exe no-pages PAGES.EXE 'BAD 11' '4:00 00'
bad_exe header-too-big HEAD.EXE 'BAD 11' '8:07 00'
bad_exe relocations-past-end RELOC.EXE 'BAD 11' '6:20 00'

# Programs that cannot be opened, and a machine that cannot be set up.
new_machine missing
input=('C:\PLAY\NONE.COM' '' C 'C:\')
want=('LOAD 2' 'DRIVE C' 'C:\')
check missing

new_machine missing-folder
input=('C:\NODIR\NONE.COM' '' C 'C:\')
want=('LOAD 3' 'DRIVE C' 'C:\')
check missing-folder

new_machine missing-directory
input=('C:\PLAY\TAIL.COM' '' C 'C:\NOPE' 'D:\SUB')
want=('SETUP 3 C:\NOPE' 'DRIVE C' 'C:\' 'D:\')
check missing-directory

new_machine missing-drive
input=('C:\PLAY\TAIL.COM' '' Q 'C:\PLAY')
want=('SETUP 15 Q' 'DRIVE C' 'C:\PLAY')
check missing-drive

new_machine no-parameters
want=('SETUP 2 KELRUN.IN' 'DRIVE C')
check no-parameters

new_machine short-parameters
input=('C:\PLAY\TAIL.COM' '')
want=('SETUP 13 KELRUN.IN' 'DRIVE C')
check short-parameters

# The bridge's mark opens the request and comes back first in the report, whatever the outcome;
# a mark line that is empty or too long is a malformed request, answered without one.
mark='TOKEN 0123456789ABCDEF'
new_machine token-exit
input=("$mark" 'C:\PLAY\TAIL.COM' ' 5' C 'C:\PLAY')
want=("$mark" 'EXIT 5 0' 'DRIVE C' 'C:\PLAY')
check token-exit

new_machine token-setup
input=("$mark" 'C:\PLAY\TAIL.COM' '' Q 'C:\PLAY')
want=("$mark" 'SETUP 15 Q' 'DRIVE C' 'C:\PLAY')
check token-setup

new_machine token-load
input=("$mark" 'C:\PLAY\NONE.COM' '' C 'C:\')
endings=lf
want=("$mark" 'LOAD 2' 'DRIVE C' 'C:\')
check token-load

for malformed in 'TOKEN ' "TOKEN $(printf 'x%.0s' {1..33})"; do
  new_machine token-malformed
  input=("$malformed" 'C:\PLAY\TAIL.COM' '' C 'C:\')
  want=('SETUP 13 KELRUN.IN' 'DRIVE C')
  check "token-malformed-${#malformed}"
done

echo "$((cases - failures)) of $cases cases passed"
((failures == 0))
