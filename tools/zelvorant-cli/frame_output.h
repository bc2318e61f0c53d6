#pragma once
// Decoded frames for decode and capture --decode: the decoders of the
// --decoder descriptions, fed block by block, and their frames written as
// lines (text, CSV, JSON lines) into a file or standard output.
#include "files/interchange.h"

#include "decode/frame_lines.h"
#include "decode/protocols.h"
#include "files/output_file.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

// "text", "csv", "jsonl" of --format; UsageError for another.
decode::FrameLines frame_lines_named(const QString& name);

// Frames as lines into the output, through one buffer.
class FrameWriter final : public decode::FrameSink {
public:
    FrameWriter(const QString& path, decode::FrameLines lines);

    void set_rate(double rate_hz) { clock_ = decode::SampleClock(rate_hz); }
    void frame(const decode::Frame& frame) override;
    // On standard error as "Hinweis: ...", at once.
    void note(const QString& text) override;
    // What is buffered goes out now (a live capture's frames as they come).
    void flush();
    // Flushes and gives the file its name. Throws Failure.
    void finish();

private:
    static constexpr qsizetype flush_size = 1 << 16;
    // Flushes first where `size` more bytes would not fit; grows the
    // buffer for a line longer than it.
    void make_room(qsizetype size);

    OutputFile file_;
    decode::FrameLines lines_;
    decode::SampleClock clock_{1};
    QByteArray buffer_;  // memory for the lines; the first used_ bytes are lines not yet written
    qsizetype used_ = 0;
};

// The decoders of the descriptions, made once the file's names and rate
// are known (a wrong description is a wrong call: UsageError).
class DecoderSet {
public:
    DecoderSet(const QStringList& choices, FrameWriter& writer) : choices_(choices), writer_(writer) {}

    // Makes the decoders now, so that a wrong description is told before
    // anything is read or recorded (take() does it otherwise).
    void begin(const Burst& file);
    // A block whose first sample has the number `first` in the file.
    void take(const Burst& file, std::int64_t first, const std::uint8_t* samples, qsizetype count);
    // The end: what is pending is decided; an empty file's descriptions
    // are checked all the same.
    void finish(const Burst& file);

private:
    QStringList choices_;
    FrameWriter& writer_;
    std::vector<std::unique_ptr<decode::Decoder>> decoders_;
    std::unique_ptr<decode::ChangeFeeder> feeder_;
};
