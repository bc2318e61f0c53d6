#pragma once
// Bursts in the formats other tools read and write: VCD (value change dump),
// sigrok session archives (.sr) and CSV. No window, no command line.
#include "platform/analyser_burst.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

// A burst in memory: one byte per sample, bit c = channel c (c 0..7).
struct Burst {
    QByteArray samples;
    QStringList names;          // 8 channel names, "Signal 1".."Signal 8" by default
    double rate_hz = analyser_rate_hz;  // samples per second
};

enum class InterchangeFormat { Vcd, Sigrok, Csv };
enum class CsvRows { PerSample, PerChange };
struct ExportOptions {
    CsvRows csv_rows = CsvRows::PerSample;  // what every CSV reader takes
};

// The most samples a read gives; more are cut (with a note).
inline constexpr int interchange_max_samples = burst_positions;

// Given as a read's rate_hz: a VCD is read at the rate the file itself
// gives (vcd_format.h); the other formats take the analyser's rate where the
// file names none.
inline constexpr double rate_from_file = 0.0;

// By extension, any letter case: .vcd, .sr, .csv; nothing for another one.
std::optional<InterchangeFormat> format_for_path(const QString& path);
// "vcd", "sr", "csv" (any letter case); nothing for another name.
std::optional<InterchangeFormat> format_named(const QString& name);

// The names "Signal 1".."Signal 8".
QStringList default_channel_names();

// Writes through a temporary file beside the target and a rename; throws
// Failure with a German text naming the file on any error and never leaves a
// partial file. A target that is no regular file (device, pipe, socket), or
// one in a folder where no file can be made, is written as it is; symbolic
// links are written through; "-" is standard output. Names missing from
// burst.names are written as the defaults.
void write_burst(const QString& path, InterchangeFormat format, const Burst& burst,
                 const ExportOptions& options = {});

// Reads a burst from an ordinary file; rate_hz is the sampling rate used for
// VCD (times -> samples) and CSV times, and the burst's rate where the file
// names none; rate_from_file lets the file say. Takes the first 8 logic channels and the first 512,000 samples;
// each thing dropped is described in notes (German). Throws Failure with a
// German text naming the file and the line or entry for malformed input.
// Memory follows the samples given back, never sizes a file declares.
// "-" reads standard input.
Burst read_burst(const QString& path, InterchangeFormat format, double rate_hz, QStringList* notes = nullptr);

// What a read found beside the burst.
struct ReadDetails {
    bool rate_named = false;  // the file names its rate (a session, a libsigrok CSV, our VCD), which the burst has
    // A VCD read at rate_from_file whose rate came from its change times (or,
    // on standard input, its time unit).
    bool rate_from_times = false;
};
// channels: which of the file's channels go on lanes 1..8, by their number
// in the file (counted from 1) or their name, lane k for the k-th; a channel
// not in the file fails. Empty: the first eight (enabled) ones.
Burst read_burst(const QString& path, InterchangeFormat format, double rate_hz, QStringList* notes,
                 ReadDetails* details, const QStringList& channels = {});

// Takes the samples of a file read in blocks (one byte per sample); `file`
// has the file's names and rate (its samples are not there).
using SampleConsumer = std::function<void(const Burst& file, const std::uint8_t* samples, qsizetype count)>;

// Reads a file of any length in constant memory: its samples go to
// consumer in blocks as they are read, without the 512,000-sample cut; the
// burst given back has the names and the rate, no samples. Otherwise as
// read_burst.
Burst stream_burst(const QString& path, InterchangeFormat format, double rate_hz, const SampleConsumer& consumer,
                   QStringList* notes = nullptr, ReadDetails* details = nullptr, const QStringList& channels = {});

// Throws the create failure text when path ("-" aside) cannot be written:
// a folder, a file without write permission, a missing or closed folder.
// Writes nothing.
void check_output(const QString& path);

// A rate as notes name it: "1 MHz", "272.727 kHz", "0.5 Hz".
QString rate_text(double hz);

// How failure texts name standard input.
QString standard_input_name();
