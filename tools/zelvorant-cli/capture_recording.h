#pragma once
// The capture command's recording: one burst from an analyser, without a window, through
// D2XXUnit and the capture core, written to a file.
#include "burst_files.h"

#include <QString>

#include <cstdint>
#include <optional>

struct CaptureCommand {
    QString output;
    BurstFormat format = BurstFormat::Signal;
    bool demo = false;
    std::optional<QByteArray> serial;  // none: the only device there is
    std::int32_t samples = 400000;     // one of sample_count_choices
    std::optional<int> trigger_channel;  // 1..8
    bool trigger_rising = true;
    QStringList names;
    ExportOptions export_options;
};

enum class CaptureResult { Complete, Cancelled };

// Watches for Ctrl-C (SIGINT) and SIGTERM from now on: they cancel the
// capture under way instead of ending the program. Writes that fail at the
// file size limit give an error instead of ending it (SIGXFSZ ignored).
void install_cancel_signals();
// After a cancel: 130 for Ctrl-C, 143 for SIGTERM, as a shell reports a
// program those signals ended.
int cancel_exit_status();

// Records and writes the burst. Shows progress on standard error when it is
// a terminal. Throws Failure (German) when no burst is written for another
// reason than a cancel; the device is closed either way and no output file
// is left behind.
CaptureResult run_capture_command(const CaptureCommand& command);
