#pragma once
// Numbers as a user types them on the command line: counts and rates with
// an SI suffix ("10M", "272.727k", "1MHz"), durations with a unit ("90s",
// "10min", "2h", "250ms"; a bare number is seconds). Nothing for text that
// is no such number.
#include "platform/clock_text.h"

#include <QString>

#include <cstdint>
#include <optional>

// A whole count >= 0: "400000", "10M", "1.5k", "2G".
std::optional<std::int64_t> parse_count(const QString& text);
// A rate in Hz above 0: "272727", "272.727k", "1M", "1MHz", "3 kHz".
std::optional<double> parse_rate(const QString& text);
// Seconds above 0: "90s", "10min", "2h", "250ms", "1.5".
std::optional<double> parse_duration(const QString& text);

// A count with its SI prefix where that is shorter: "12.35M", "400000",
// "1.2k" (three significant digits above 1000).
QString count_text(double count);
// "512 B", "1.2 MB", "3.4 GB".
QString byte_text(std::int64_t bytes);
