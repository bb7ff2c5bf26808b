# The timing the benchmarks share, read in by each with `source bench/timing.sh`: the wall time
# of one run and the median of several.

# wall_seconds COMMAND...: the wall time in seconds of one run of the command, its input empty and
# its output dropped.
# The clock is bash's own, read without starting a process, whose start would count in a short
# run.
wall_seconds() {
  local start end
  start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 </dev/null
  end=$EPOCHREALTIME
  echo "$end - $start" | bc
}

# middle NUMBERS...: the median of the numbers (the lower middle one of an even count).
middle() {
  printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}
