#pragma once
// Bursts in files: signal files (.sgf) and the interchange formats, chosen by
// the file's extension or by name.
#include "files/interchange.h"

#include <QString>
#include <QStringList>

#include <optional>

// The interchange formats under their own values, and signal files besides:
// one conversion each way, no table of our own.
enum class BurstFormat {
    Vcd = int(InterchangeFormat::Vcd),
    Sigrok = int(InterchangeFormat::Sigrok),
    Csv = int(InterchangeFormat::Csv),
    Signal,
};

// "sgf", "vcd", "sr", "csv" in any letter case.
std::optional<BurstFormat> burst_format_named(const QString& name);
// By the extension, any letter case.
std::optional<BurstFormat> burst_format_for_path(const QString& path);
// The format `named` when given (else by the path's extension); throws
// Failure with a German text when neither names a known one.
BurstFormat choose_burst_format(const QString& path, const std::optional<QString>& named);

// A signal file gives all its 512,000 values (buffer positions 1..512000)
// and the default names; the interchange formats what they hold. rate_hz is
// the burst's rate for signal files and the sampling rate for the others.
// Throws Failure.
// "-" is standard input. details (when given) tells whether the file named
// its rate.
// channels: which of the file's channels go on lanes 1..8 (by number or
// name; a signal file's are 1..8, "Signal 1".."Signal 8"); empty: the first
// eight.
Burst load_burst(const QString& path, BurstFormat format, double rate_hz, QStringList* notes = nullptr,
                 ReadDetails* details = nullptr, const QStringList& channels = {});

// A signal file takes the burst at positions 1..its length (at most 512,000),
// the rest 0. Every format is written through a temporary file and a rename;
// devices and pipes as they are; "-" is standard output. Throws Failure.
void save_burst(const QString& path, BurstFormat format, const Burst& burst, const ExportOptions& options = {});

// The interchange format of a burst format other than Signal (Signal gives Vcd).
InterchangeFormat to_interchange(BurstFormat format);

