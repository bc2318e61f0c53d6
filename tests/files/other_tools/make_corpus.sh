#!/usr/bin/env bash
# Makes the corpus of other tools' files in folder $1: sessions that
# sigrok-cli's demo driver records (channel counts, enabled subsets, unit
# sizes, rates, analog channels), what sigrok-cli converts them to (VCD, CSV
# in its forms) and its own reading of each session as the reference, and a
# VCD that Icarus Verilog writes of vectors, scopes, x/z and $dumpoff in 1 ps.
# Small on purpose: a few thousand samples per file, one long session.
set -euo pipefail
out=$1
src=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"
rm -f ./*.sr ./*.vcd ./*.csv ./*.txt ./*.bin

record() {  # NAME DRIVER CHANNELS RATE SAMPLES
  sigrok-cli -d "$2" --channels "$3" --config "samplerate=$4" --samples "$5" -o "$1.sr"
}
record names8 demo "D0=Recv PAN1321/FTDI TX,D1=Takt,D2=A B C D,D3,D4,D5,D6,D7" 1M 4000
record sparse16 demo:logic_channels=16 "D0,D3,D9=MOSI,D12=CS#" 272727 4000
record ten12 demo:logic_channels=12 "D0,D1,D2,D3,D4,D5,D6,D7,D8,D9" 3M 4000
record mixed demo:analog_channels=1 "D0,D1,D2,D3,A0" 12M 4000
record analog demo:analog_channels=1 "A0" 1M 100
for rate in 272727 3M 6M 32M 96M 300M; do
  record "rate_$rate" demo "D0,D1,D2,D3,D4,D5,D6,D7" "$rate" 3000
done

# sigrok-cli 0.7.2 writes more CSV rows than samples when a session holds
# analog channels (and its dedup form crashes): the mixed session has its
# VCD only, and its logic samples as they are stored as the reference.
sigrok-cli -i mixed.sr -O vcd -o mixed.vcd
python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile("mixed.sr").read("logic-1-1"))' > mixed.logic.bin
for session in names8 sparse16 ten12 rate_*; do
  session=${session%.sr}
  sigrok-cli -i "$session.sr" -O csv:header=false:label=off -o "$session.reference.txt"
  sigrok-cli -i "$session.sr" -O vcd -o "$session.vcd"
  sigrok-cli -i "$session.sr" -O csv -o "$session.default.csv"
  sigrok-cli -i "$session.sr" -O csv:time=true -o "$session.time.csv"
  sigrok-cli -i "$session.sr" -O csv:time=true:label=channel:dedup=true -o "$session.changes.csv"
  sigrok-cli -i "$session.sr" -O csv:header=false -o "$session.bare.csv"
done
# A long session in sigrok's own chunks (4 KiB each), with sigrok-cli's
# reading of it as bytes.
record long demo "D0,D1,D2,D3,D4,D5,D6,D7" 1M 3000000
sigrok-cli -i long.sr -O binary -o long.reference.bin
cp "$src/version1.sr" .
sigrok-cli -i version1.sr -O csv:header=false:label=off -o version1.reference.txt

iverilog -o icarus.vvp "$src/icarus.v"
vvp -n icarus.vvp > /dev/null
rm -f icarus.vvp
