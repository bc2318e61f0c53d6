#pragma once
// The interchange formats, one row each: its name (the extension and what
// --format takes), what a burst keeps through it, the rates it can hold, its
// writer and its reader. Each row lives in its format's own file; adding a
// format is that file and one entry in format_rows().
#include "files/interchange.h"
#include "files/interchange_io.h"
#include "files/sample_writer.h"

#include <QString>

#include <memory>
#include <span>

namespace interchange {

// Where a reader's bytes come from.
struct ReadInput {
    int fd;               // at the start of the file
    bool standard_input;  // read once, no seeking
    QString shown_name;   // how failure texts name it
    const ReadTracking* tracking = nullptr;  // marks, a hook per block, a mark to start at
};

// What a burst written in a format and read back (at rate_from_file) keeps
// besides its samples, which every format keeps whole.
struct FormatKeeps {
    bool rate;          // the file names it
    bool name_blanks;   // blanks inside a name (a VCD writes them as "_")
    bool outer_blanks;  // blanks at a name's ends (INI values lose them)
};

struct FormatRow {
    InterchangeFormat id;
    const char* name;  // "vcd", "sr", "csv"
    FormatKeeps keeps;
    double lowest_rate_hz;  // a rate below cannot be written
    std::unique_ptr<SampleWriter> (*open_writer)(BlockWriter& out, const QStringList& names, double rate_hz,
                                                 const ExportOptions& options, const QString& shown_name);
    // rate_hz may be rate_from_file. With a consumer the samples go to it.
    // channels: the file's channels to put on lanes 1..8 (ChannelChoice).
    Burst (*read)(const ReadInput& in, double rate_hz, QStringList* notes, ReadDetails* details,
                  const SampleConsumer* consumer, const QStringList& channels);
};

extern const FormatRow vcd_format_row;
extern const FormatRow sigrok_session_format_row;
extern const FormatRow csv_format_row;

std::span<const FormatRow* const> format_rows();
const FormatRow& format_row(InterchangeFormat id);

// The rate a format that names none in its file reads with: the one given,
// or the analyser's for rate_from_file.
inline double given_or_analyser_rate(double rate_hz)
{
    return rate_hz == rate_from_file ? analyser_rate_hz : rate_hz;
}

}  // namespace interchange
