#!/bin/sh
# A streamed capture through the emulated FT2232H at the line's rate into a
# sigrok session, against a 10,000-sample one of the same program: wall ÷
# wire time, the program's CPU ÷ wall time, its peak memory either way, and
# the samples lost (the session read back by sigrok-cli against the
# emulated counter).
#
#   bench/capture/stream_capture.sh BUILD_DIR [SAMPLES] [FORMAT]
#
# SAMPLES defaults to 50000000 (183 s), FORMAT to sr (vcd, csv also).
set -eu
build=$(cd "$1" && pwd)
samples=${2:-50000000}
format=${3:-sr}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {  # SAMPLES OUTPUT: prints "wall user sys max_rss_kb"
    "$build/zv-usb-emulator" --ft2232h ZVBENCH2 --pattern counter -- \
        /usr/bin/time -f '%e %U %S %M' -o "$work/time" \
        "$build/zelvorant-cli" capture --serial ZVBENCH2A --samples "$1" -o "$2"
    cat "$work/time"
}

small=$(run 10000 "$work/small.$format")
large=$(run "$samples" "$work/large.$format")
size=$(stat -c %s "$work/large.$format")

lost=unchecked
if [ "$format" = sr ] && command -v sigrok-cli >/dev/null; then
    lost=$(sigrok-cli -i "$work/large.sr" -O binary | python3 -c '
import sys
d = sys.stdin.buffer.read()
step = bytes((i + 1) & 255 for i in range(256))
good = d[:-1].translate(step) == d[1:]
print(("0" if good else "counter broken") + " (%d samples read)" % len(d))')
fi

echo "$small $large" | awk -v n="$samples" -v size="$size" -v lost="$lost" '{
    wire = n / 272727.0
    printf "samples %d, file %.1f MB, wire %.1f s\n", n, size / 1e6, wire
    printf "wall / wire   %.4f  (%.2f s)\n", $5 / wire, $5
    printf "CPU / wall    %.4f  (user %.2f s, sys %.2f s)\n", ($6 + $7) / $5, $6, $7
    printf "peak memory   %.1f MB (10000 samples: %.1f MB, difference %.1f MB)\n", $8 / 1024, $4 / 1024, ($8 - $4) / 1024
    printf "lost          %s\n", lost
}'
