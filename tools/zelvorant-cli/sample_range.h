#pragma once
// A part of a file for info and export: --from and --to as sample numbers
// ("1000", "10k") or times with a unit ("1.5s", "250ms", "2min", "1h"),
// turned into samples at the file's rate; --samples N is the first N.
#include "command_line.h"

#include <QString>

#include <cstdint>
#include <optional>

struct RangeOptions {
    std::optional<QString> from;
    std::optional<QString> to;
    std::optional<std::int64_t> samples;  // the first N
};

// Reads --from, --to and --samples (checked for their form; UsageError).
RangeOptions range_options(const ParsedArguments& arguments);

struct SampleRange {
    std::int64_t from = 0;
    std::optional<std::int64_t> to;  // exclusive; none: to the end

    bool whole() const { return from == 0 && !to; }
};

// At the file's rate. Throws UsageError for a range that ends before it
// starts.
SampleRange resolve_range(const RangeOptions& options, double rate_hz);

// The option rows of --from and --to.
namespace option_rows {
extern const OptionDefinition from;
extern const OptionDefinition to;
}  // namespace option_rows
