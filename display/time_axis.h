#pragma once
// The time axis over the long-capture window's lanes: ticks at round times
// (1, 2 or 5 of a power of ten) with their labels in a unit that fits
// (s, ms, µs, ns), numbers written the German way; and the texts for a
// capture's rate and length.
#include <QString>

#include <vector>

struct AxisTick {
    double x = 0;  // column
    QString label;
};

// Ticks for columns 0..width, where column 0 is at `first_seconds` and a
// column spans `seconds_per_column`; about one per `spacing` columns.
std::vector<AxisTick> axis_ticks(double first_seconds, double seconds_per_column, int width, int spacing = 100);

// "2,5 ms", "100 s", "40 ns": a time in the unit that fits its size.
QString time_text(double seconds);
// "1 MHz", "272,727 kHz".
QString rate_label(double hz);
// "100.000.000 Samples (100 s)".
QString length_label(long long samples, double rate_hz);
