#pragma once
// CSV: a header line, then one row per sample or per change.
//
// Written: the header "Zeit [s],<name 1>,...,<name 8>" (a name holding a
// comma, semicolon, quote or line break, or blanks at its ends, in quotes),
// then rows "time,b1,...,b8" with the time of the sample in seconds (k / rate,
// in the shortest form that reads back exactly) and each channel as 0 or 1.
// Per change: a row at sample 0, one at every sample where any channel
// changes, and one at the last sample.
//
// Read: comma or semicolon (a header with a semicolon; then the time may
// have a decimal comma), names in quotes, the first column the time in
// seconds (sample = round(time * rate)), or the sample index when its header
// is "Sample", "Index" or "Abtastwert"; then one column per channel, 0 or 1.
// A row's values hold until the next row's sample, the last row's sample is
// the last one. Blank lines are skipped.
#include "files/interchange.h"
#include "files/interchange_io.h"

namespace interchange {

void write_csv(BlockWriter& out, const Burst& burst, CsvRows rows);
Burst read_csv(LineReader& in, double rate_hz, QStringList* notes, ReadDetails* details = nullptr);

}  // namespace interchange
