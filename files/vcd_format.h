#pragma once
// Value change dumps (IEEE 1364 VCD).
//
// Written: "$timescale 1 ns", one module scope "zelvorant" with one 1-bit
// wire per channel, identifiers "!" .. "(" for channels 1..8; the time of
// sample k is round(k * 1e9 / rate) ns. 1 ns keeps at least 100 units
// between samples up to 10 MHz; faster bursts are written in 1 ps (up to
// 10 GHz) or 1 fs, so that rounded times always land on their sample. Names
// cannot hold blanks in VCD: each blank or control character of a name is
// written as "_" (and read back as "_"), an empty name as its default.
// "#0" carries every initial value in $dumpvars, then only changes follow,
// and a last timestamp marks the last sample.
//
// Read: scalars ("0!") and vectors ("b101 !") of any width, each bit a
// channel (bit 0 first) until 8 are taken; real values, events and strings
// are skipped; x and z read as 0; comments, several scopes, timescales 1 s ..
// 1 fs with 1, 10 or 100. Sample k holds the values in force at time
// k / rate; a change up to a thousandth of a sample period after that time
// still counts for sample k, so that times rounded to the timescale land on
// their sample. The last timestamp ends the burst.
#include "files/interchange.h"
#include "files/interchange_io.h"

namespace interchange {

void write_vcd(BlockWriter& out, const Burst& burst);
Burst read_vcd(LineReader& in, double rate_hz, QStringList* notes);

}  // namespace interchange
