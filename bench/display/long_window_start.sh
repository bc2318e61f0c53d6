#!/usr/bin/env bash
# From the program's start to the whole file drawn, and the program's peak
# memory, for Zelvorant (the file on the command line opens in
# "Aufzeichnung: NAME") and for sigrok's PulseView (`pulseview -c -i FILE`,
# when it is installed), side by side in one run under a private Xvfb of
# 1,280 × 1,024, on the same file. "Drawn" is the last change of the screen
# before it stayed the same for 3 s, the screen looked at every 50 ms or
# so; the peak is VmHWM of the program's process then.
#
#   bench/display/long_window_start.sh [BUILD_DIR] [FILE.sr] [RUNS]
#   (defaults: build, /tmp/zv-long-window.sr made by bench_long_window, 3)
#
# It ends only the processes it started, by their ids.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
file=${2:-/tmp/zv-long-window.sr}
runs=${3:-3}
[[ -s $file ]] || { echo "$file is missing: run $build/bench/display/bench_long_window once" >&2; exit 1; }
for tool in Xvfb import md5sum; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

display_pipe=$(mktemp -u)
mkfifo "$display_pipe"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$display_pipe" 2>/dev/null &
xvfb_pid=$!
program_pid=""
finish() {
  [[ -n $program_pid ]] && { kill "$program_pid" 2>/dev/null || true; wait "$program_pid" 2>/dev/null || true; }
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  rm -f "$display_pipe"
}
trap finish EXIT
read -r display_number <"$display_pipe"
export DISPLAY=:$display_number
export XDG_RUNTIME_DIR=$(mktemp -d)

now() { date +%s.%N; }

# measure NAME COMMAND...: one run; prints the seconds to the last change
# and the peak memory in MiB.
measure() {
  local name=$1 start last_change last_sum sum peak
  shift
  start=$(now)
  "$@" >/dev/null 2>&1 &
  program_pid=$!
  last_change=$start last_sum=""
  while true; do
    sum=$(import -window root rgb:- 2>/dev/null | md5sum)
    if [[ $sum != "$last_sum" ]]; then
      last_sum=$sum
      last_change=$(now)
    elif awk -v n="$(now)" -v c="$last_change" 'BEGIN { exit !(n - c > 3) }'; then
      break
    fi
    kill -0 "$program_pid" 2>/dev/null || { echo "  $name ended early" >&2; break; }
    sleep 0.05
  done
  peak=$(awk '/^VmHWM:/ { printf "%.1f", $2 / 1024 }' "/proc/$program_pid/status" 2>/dev/null || echo 0)
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=""
  awk -v s="$start" -v c="$last_change" -v p="$peak" -v n="$name" \
    'BEGIN { printf "  %-10s drawn after %5.2f s, peak resident %6.1f MiB\n", n, c - s, p }'
}

echo "$file: $(stat -c %s "$file") bytes"
for ((run = 1; run <= runs; run++)); do
  echo "run $run"
  measure Zelvorant "$build/Zelvorant" "$file"
  if command -v pulseview >/dev/null; then
    measure PulseView pulseview -c -i "$file"
  fi
done
command -v pulseview >/dev/null || echo "PulseView is not installed (apt-get install pulseview): ours alone"
