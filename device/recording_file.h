#pragma once
// A capture of any length streamed into a file (VCD, sigrok session, CSV) as
// its chunks arrive: the sink that writes them, and the file's end once the
// recording stopped. The command line's streamed capture and the window's
// long recording share it, so both end alike: a loss or line error completes
// the file with every good sample before it, a failing write removes it.
#include "device/capture.h"

#include <QString>

#include <cstdint>
#include <optional>

class SampleStreamFile;

// Hands the chunks to the file, up to `total` samples (none: all that come);
// a failing write ends the capture and is kept for the report.
class OutputFileSink final : public ChunkSink {
public:
    OutputFileSink(SampleStreamFile& file, std::optional<std::int64_t> total) : file_(file), total_(total) {}

    bool take(const std::uint8_t* bytes, std::int32_t count) override;

    // The write's failure text; empty while every write went through.
    const QString& write_failure() const { return write_failure_; }

private:
    SampleStreamFile& file_;
    std::optional<std::int64_t> total_;
    QString write_failure_;
};

// After a failing write: throws Failure with its text and the samples written
// before it. The unfinished file is removed when `file` goes.
void throw_if_write_failed(const OutputFileSink& sink, const SampleStreamFile& file);

// Completes the output with every sample it holds. When the capture failed
// (a loss or line error), throws Failure with the reason, the sample and time
// the recording ends before, and that `path` holds everything before it.
void complete_output(SampleStreamFile& file, const CaptureOutcome& outcome, const QString& path);
