#pragma once
// VCD, sigrok sessions and CSV of any length for info, export and import:
// read in blocks and measured or written on as they come, in constant
// memory. (A signal file is one burst and goes the other way.)
#include "burst_files.h"
#include "info_report.h"
#include "sample_range.h"

#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

// The figures of every channel over `range` of the file; the reading stops
// after the range's end.
// channels (here and below): the file's channels on lanes 1..8, as
// read_burst takes them.
InfoFigures measure_file(const QString& path, BurstFormat format, double rate_hz, const RangeOptions& range,
                         QStringList& notes, ReadDetails& details, const QStringList& channels);

// Writes `range` of the input to the output (formats other than a signal
// file on both sides), names replaced by `names` when given. Gives the
// input's rate.
double convert_file(const QString& input, BurstFormat in_format, const QString& output, BurstFormat out_format,
                  double rate_hz, const RangeOptions& range, const std::optional<QStringList>& names,
                  const ExportOptions& options, QStringList& notes, ReadDetails& details,
                  const QStringList& channels);

// Takes a block of the range: the file (names and rate), the number of the
// block's first sample in the file, the samples.
using RangeTaker =
    std::function<void(const Burst& file, std::int64_t first, const std::uint8_t* samples, qsizetype count)>;
// Gives `range` of the file to `take` block by block; the reading stops after
// the range's end. Gives the file's names and rate.
Burst feed_file(const QString& path, BurstFormat format, double rate_hz, const RangeOptions& range,
                const RangeTaker& take, QStringList& notes, ReadDetails& details, const QStringList& channels);
