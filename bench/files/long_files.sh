#!/bin/sh
# info and export of a long sigrok session (default 100,000,000 samples,
# 366.7 s of the analyser's line): wall time ÷ wire time and peak memory of
# each, against info of a 10,000-sample session. The session is made from a
# VCD in which channel c toggles every 2^(c+4) samples.
#
#   bench/files/long_files.sh BUILD_DIR [SAMPLES]
set -eu
build=$(cd "$1" && pwd)
samples=${2:-100000000}
cli="$build/zelvorant-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$samples" "$work/long.vcd" <<'PY'
import sys
n, path = int(sys.argv[1]), sys.argv[2]
ids = "!\"#$%&'("
with open(path, "w") as out:
    out.write("$timescale 1 us $end\n$scope module bench $end\n")
    for c in range(8):
        out.write("$var wire 1 %s c%d $end\n" % (ids[c], c + 1))
    out.write("$upscope $end\n$enddefinitions $end\n#0\n")
    out.write("".join("0%s\n" % ids[c] for c in range(8)))
    # Samples at 1 MHz, one per microsecond; changes every 16 samples.
    lines = []
    for k in range(16, n, 16):
        lines.append("#%d\n" % k)
        for c in range(8):
            if k % (1 << (c + 4)) == 0:
                lines.append("%d%s\n" % ((k >> (c + 4)) & 1, ids[c]))
        if len(lines) > 100000:
            out.write("".join(lines))
            lines = []
    out.write("".join(lines))
    out.write("#%d\n" % n)
PY
"$cli" export "$work/long.vcd" "$work/long.sr" --rate 272727
"$cli" export "$work/long.sr" "$work/short.sr" --samples 10000

measure() {  # NAME COMMAND...: "NAME wall÷wire peak-MB"
    name=$1
    shift
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null
    awk -v n="$samples" -v name="$name" '{ printf "%-34s %.4f  (%.2f s)  %.1f MB\n", name, $1 / (n / 272727.0), $1, $2 / 1024 }' "$work/time"
}

echo "samples $samples, session $(stat -c %s "$work/long.sr") bytes, wire $(awk -v n="$samples" 'BEGIN { printf "%.1f", n / 272727.0 }') s"
echo "step                               time÷wire           peak memory"
measure "info, 10000 samples" "$cli" info "$work/short.sr"
measure "info" "$cli" info "$work/long.sr"
measure "info --from 60s --to 61s" "$cli" info "$work/long.sr" --from 60s --to 61s
measure "export to VCD" "$cli" export "$work/long.sr" "$work/out.vcd"
measure "export to CSV, per change" "$cli" export "$work/long.sr" "$work/out.csv" --csv-rows change
measure "export to session" "$cli" export "$work/long.sr" "$work/out.sr"
