#pragma once
// The output file of a streamed capture (VCD, sigrok session, CSV): the sink
// that writes the chunks into it, and its end once the recording stopped.
#include "frame_output.h"

#include "device/capture.h"

#include <QString>

#include <cstdint>
#include <optional>

class SampleStreamFile;

// Hands the chunks to the output file, up to `total` samples (none: all that
// come); a failing write ends the capture and is kept for the report.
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

// Hands the chunks to the decoders first (up to `total` samples; their frames
// go out at once), then to `next` (the output file) when there is one.
class DecodingSink final : public ChunkSink {
public:
    DecodingSink(DecoderSet& decoders, FrameWriter& frames, const Burst& as_file, ChunkSink* next,
                 std::optional<std::int64_t> total)
        : decoders_(decoders), frames_(frames), as_file_(as_file), next_(next), total_(total)
    {
    }

    bool take(const std::uint8_t* bytes, std::int32_t count) override;
    std::int64_t taken() const { return taken_; }

private:
    DecoderSet& decoders_;
    FrameWriter& frames_;
    const Burst& as_file_;
    ChunkSink* next_;
    std::optional<std::int64_t> total_;
    std::int64_t taken_ = 0;
};

// After a failing write: throws Failure with its text and the samples written
// before it. The unfinished file is removed when `file` goes.
void throw_if_write_failed(const OutputFileSink& sink, const SampleStreamFile& file);

// Completes the output with every sample it holds. When the capture failed
// (a loss or line error), throws Failure with the reason, the sample and time
// the recording ends before, and that `path` holds everything before it.
void complete_output(SampleStreamFile& file, const CaptureOutcome& outcome, const QString& path);
