#pragma once
// The capture command's recording, without a window, through D2XXUnit and
// the capture core. A signal file takes one burst from the buffer; VCD, sigrok
// sessions and CSV are streamed to the output as chunks arrive, for as long
// as asked, in constant memory.
#include "burst_files.h"

#include <QString>

#include <cstdint>
#include <optional>

struct CaptureCommand {
    enum class Length { Samples, Continuous };
    QString output;
    BurstFormat format = BurstFormat::Signal;
    bool demo = false;
    std::optional<QByteArray> serial;  // none: the only device there is
    Length length = Length::Samples;
    std::int64_t samples = 400000;     // with Length::Samples; at most 512000 for a signal file
    std::optional<int> trigger_channel;  // 1..8
    bool trigger_rising = true;
    QStringList names;
    ExportOptions export_options;
    // Decoders whose frames go to standard output as the samples come; with
    // them the output may be empty (no file).
    QStringList decoder_choices;
};

enum class CaptureResult {
    Complete,
    Cancelled,  // Ctrl-C or SIGTERM before the end: no output
    Ended,      // --continuous ended by Ctrl-C or SIGTERM: the output is complete
};

// Chooses the device, records and writes. Shows progress on standard error
// when it is a terminal (capture_status_line.h); Ctrl-C and SIGTERM cancel
// once install_cancel_signals ran. Throws Failure (German) when the capture
// fails: a loss or line error in a streamed capture completes the output with
// every sample before it and names that place in the text; a failing write
// removes the output. The device is closed either way.
CaptureResult run_capture_command(const CaptureCommand& command);

// The samples recorded before a cancel (for the cancel line).
std::int64_t samples_recorded();
