#pragma once
// CSV: a header line, then one row per sample or per change.
//
// Written: the header "Zeit [s],<name 1>,...,<name 8>" (a name holding a
// comma, semicolon, quote or line break, or blanks at its ends, in quotes),
// then rows "time,b1,...,b8" with the time of the sample in seconds, k / rate
// as an exact decimal (rounded to two digits finer than the rate only where
// the rate divides no power of ten), and each channel as 0 or 1. One row per
// sample by default (what every CSV reader takes); per change: a row at
// sample 0, one at every sample where any channel changes, and one at the
// last sample.
//
// Read: comma or semicolon (a header with a semicolon; then the time may
// have a decimal comma), names in quotes, comment lines starting with ";"
// (libsigrok's: "Samplerate: 1 MHz" gives the file's rate, "Channels (n/m):"
// its channel names). The first column is the time in seconds (sample =
// round(time * rate)), or in the unit its heading names ("microseconds"...),
// or the sample index when its heading is "Sample", "Samples", "Index" or
// "Abtastwert"; there is none when the heading is "logic" (libsigrok's row
// of units), when the file has no heading row, or when libsigrok's comment
// lists as many channels as there are columns: then each row is a sample.
// In a libsigrok file the time column holds the end of each sample in whole
// units of its period cut to whole units, and its sample column counts from
// 1. Columns whose unit heading is not "logic", or whose first value is not
// 0 or 1, are analog and left out with a note. A row's values hold until the
// next row's sample, the last row's sample is the last one. Blank lines are
// skipped.
#include "files/interchange.h"
#include "files/interchange_io.h"
#include "files/sample_writer.h"

#include <memory>

namespace interchange {

// A CSV written as its samples come: the header at once, the rows as samples
// arrive, per change the last sample's row by finish().
class CsvStream final : public SampleWriter {
public:
    CsvStream(BlockWriter& out, const QStringList& names, double rate_hz, CsvRows rows);
    ~CsvStream();
    CsvStream(const CsvStream&) = delete;
    CsvStream& operator=(const CsvStream&) = delete;
    void append(const std::uint8_t* samples, qsizetype count) override;
    void finish() override;

private:
    void write_row(std::int64_t k, std::uint8_t sample);

    struct Times;
    BlockWriter& out_;
    CsvRows rows_;
    std::unique_ptr<Times> times_;
    std::int64_t count_ = 0;
    std::uint8_t last_ = 0;
    bool last_written_ = false;
};
// With a consumer the samples go to it in blocks, any number of them, and
// the burst given back holds none. channels: the ones to put on lanes 1..8
// (ChannelChoice); empty: the first eight logic columns.
// tracking: marks at rows; a read that resumes at one reads the header
// again and then goes on from the mark's row.
Burst read_csv(LineReader& in, double rate_hz, QStringList* notes, ReadDetails* details = nullptr,
               const SampleConsumer* consumer = nullptr, const QStringList& channels = {},
               const ReadTracking* tracking = nullptr);

}  // namespace interchange
