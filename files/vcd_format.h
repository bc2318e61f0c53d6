#pragma once
// Value change dumps (IEEE 1364 VCD).
//
// Written: a comment naming the rate, "$timescale" the coarsest power of ten
// (1, 10 or 100 of s .. fs) no longer than a sample, so that every sample has
// a time of its own (1 us for 272727 Hz and 1 MHz, 100 ns for 3 MHz); tools
// that sample a VCD at its unit read it at that unit's rate, which the
// comment names too. One module scope "zelvorant" with one 1-bit wire per
// channel, identifiers "!" .. "(" for channels 1..8; the time of sample k is
// round(k * units per sample). Each blank or control character of a name is
// written as "_", an empty name as its default. "#0" carries every initial
// value in $dumpvars, then only changes follow, and a last timestamp marks
// the end of the last sample.
//
// Read: scalars ("0!") and vectors ("b101 !") of any width, each bit a
// channel (the lowest bit first, named by the declared range: "nib [4:1]"
// gives nib[1]..nib[4]) until 8 are taken; a reference runs to $end and keeps
// its blanks. Real variables, and the "A0: 1.5 V" lines sigrok-cli writes for
// analog channels, are left out with a note; events and strings are skipped;
// x and z read as 0, and so do the x values of $dumpoff until $dumpon;
// comments, several scopes (a signal declared again under its identifier
// counts once), timescales 1 s .. 1 fs with 1, 10 or 100. A change at time t
// goes to the sample nearest t * rate (halfway: the later one), so any VCD
// whose times are rounded to its unit reads back exactly, ours at any rate
// included. The last timestamp ends the burst; a dump shorter than half a
// sample keeps its final values as one sample.
//
// The rate: the one given, or at rate_from_file the one the file's comment
// names ("Abtastrate N Hz", as written here), else the coarsest rate that
// keeps every change time apart (vcd_change_time_rate, a first pass; at most
// one sample per time unit, and on standard input exactly that). Changes that
// fall on one sample (pulses shorter than a sample) are counted and a note
// says how many were lost and which rate keeps them. Read as a stream (a
// consumer), a time more than 10^12 samples after the start fails.
#include "files/interchange.h"
#include "files/interchange_io.h"
#include "files/sample_writer.h"

namespace interchange {

// A dump written as its samples come: the header at once, each change as it
// arrives, the end mark by finish(). Memory does not grow with the samples.
class VcdStream final : public SampleWriter {
public:
    VcdStream(BlockWriter& out, const QStringList& names, double rate_hz);
    void append(const std::uint8_t* samples, qsizetype count) override;
    void finish() override;

private:
    BlockWriter& out_;
    double units_per_sample_;
    std::int64_t count_ = 0;
    std::uint8_t last_ = 0;
};
// With a consumer the samples go to it in blocks, any number of them, and
// the burst given back holds none.
// channels: the ones to put on lanes 1..8 (ChannelChoice); empty: the first
// eight bits declared.
// tracking: marks at timestamps that begin a line; a read that resumes at
// one reads the definitions again and then goes on from the mark's line.
Burst read_vcd(LineReader& in, double rate_hz, QStringList* notes, const SampleConsumer* consumer = nullptr,
               ReadDetails* details = nullptr, const QStringList& channels = {},
               const ReadTracking* tracking = nullptr);
// One over the greatest common divisor of the dump's times at which values
// change (in time units: at most one sample per unit; the end mark does not
// count); nothing when its comment names its rate.
// Reads the whole dump; leaves malformed parts to the read.
std::optional<double> vcd_change_time_rate(LineReader& in);

}  // namespace interchange
