#!/usr/bin/env bash
# From the program's start to the whole file drawn, and the program's peak
# memory, for Zelvorant (the file on the command line opens in
# "Aufzeichnung: NAME") and for sigrok's PulseView (`pulseview -c -i FILE`,
# when it is installed), side by side in one run under a private Xvfb of
# 1,280 × 1,024, on the same file. "Drawn" is the last change of the screen
# before it stayed the same for 3 s, the whole screen read every 10 ms by
# bench/screen/start_to_still; the peak is VmHWM of the program's process
# then.
#
#   bench/display/long_window_start.sh [BUILD_DIR] [FILE.sr] [RUNS]
#   (defaults: build, /tmp/zv-long-window.sr made by bench_long_window, 3)
#
# It ends only the processes it started, by their ids (start_to_still ends
# the program it started).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
file=${2:-/tmp/zv-long-window.sr}
runs=${3:-3}
[[ -s $file ]] || { echo "$file is missing: run $build/bench/display/bench_long_window once" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is missing" >&2; exit 1; }
poller=$build/bench/screen/start_to_still
[[ -x $poller ]] || { echo "$poller is missing: cmake --build $build --target start_to_still" >&2; exit 1; }

display_pipe=$(mktemp -u)
mkfifo "$display_pipe"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$display_pipe" 2>/dev/null &
xvfb_pid=$!
finish() {
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  rm -f "$display_pipe"
}
trap finish EXIT
read -r display_number <"$display_pipe"
export DISPLAY=:$display_number
export XDG_RUNTIME_DIR=$(mktemp -d)

# measure NAME COMMAND...: one run; prints the seconds to the last change
# and the peak memory in MiB.
measure() {
  local name=$1 result
  shift
  result=$("$poller" 3 "$@" 2>/dev/null) || { echo "  $name ended early" >&2; return; }
  awk -v n="$name" '{ printf "  %-10s drawn after %5.2f s, peak resident %6.1f MiB\n", n, $2, $4 }' <<<"$result"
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
