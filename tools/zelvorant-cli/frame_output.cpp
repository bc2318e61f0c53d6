/*
 * Turns decoded frames into output lines and drives the decoders. FrameWriter gathers text, CSV or
 * JSON lines in one buffer that it writes out in blocks of about 64 KiB, and finish() flushes and
 * commits the file. DecoderSet makes its decoders on first use, from the file's names and rate. It
 * registers them with a ChangeFeeder, which receives every block and the end of input.
 */
#include "frame_output.h"

#include "command_line.h"
#include "common_options.h"

#include "platform/failure.h"
#include "platform/file_io.h"
#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

decode::FrameLines frame_lines_named(const QString& name)
{
    if (name == QLatin1String("text"))
        return decode::FrameLines::Text;
    if (name == QLatin1String("csv"))
        return decode::FrameLines::Csv;
    if (name == QLatin1String("jsonl"))
        return decode::FrameLines::Jsonl;
    throw UsageError(QStringLiteral("--format kennt text, csv und jsonl, nicht \"%1\"").arg(name));
}

// The buffer has 1024 bytes beyond flush_size. This lets a block be finished by a line of usual
// length without reallocating.
FrameWriter::FrameWriter(const QString& path, decode::FrameLines lines)
    : file_(path), lines_(lines)
{
    // A block of lines and room for the longest usual line: text and CSV
    // lines are written into its memory, without a call per line to grow it.
    buffer_.resize(flush_size + 1024);
    // The header goes into the buffer first, so that it is written with the first flush.
    const QByteArray header = decode::frame_lines_header(lines);
    std::memcpy(buffer_.data(), header.constData(), std::size_t(header.size()));
    used_ = header.size();
}

void FrameWriter::frame(const decode::Frame& frame)
{
    // A JSON line is built as its own array and copied in. Text and CSV lines are written in
    // place, after make_room has reserved frame_line_room bytes.
    if (lines_ == decode::FrameLines::Jsonl) {
        const QByteArray line = decode::frame_line(lines_, frame, clock_.rate_hz());
        make_room(line.size());
        std::memcpy(buffer_.data() + used_, line.constData(), std::size_t(line.size()));
        used_ += line.size();
    } else {
        make_room(decode::frame_line_room(frame));
        char* const at = buffer_.data() + used_;
        // write_frame_line returns the end of what it wrote, so the difference from at is the
        // line's length.
        used_ += decode::write_frame_line(at, lines_, frame, clock_) - at;
    }
    // Writing out only once flush_size (65536) bytes are used keeps the calls to write_all few.
    if (used_ >= flush_size)
        flush();
}

void FrameWriter::make_room(qsizetype size)
{
    // With a 66560-byte buffer, used_ 65000 and a line of 1000 bytes, everything fits and nothing
    // is flushed.
    if (used_ + size <= buffer_.size())
        return;
    flush();
    // After the flush used_ is 0, so the buffer grows only for a single line larger than the whole
    // buffer.
    if (size > buffer_.size())
        buffer_.resize(size);
}

void FrameWriter::note(const QString& text)
{
    print_notes({text});
}

void FrameWriter::flush()
{
    if (used_ == 0)
        return;
    // errno is read straight after the failed write, before any other call can change it.
    if (!write_all(file_.fd(), buffer_.constData(), std::size_t(used_)))
        throw Failure(QStringLiteral("Datei \"%1\": Schreiben fehlgeschlagen (%2)")
                          .arg(file_.shown_name(), system_error_text(errno)));
    used_ = 0;
}

void FrameWriter::finish()
{
    flush();
    // The file is committed only after the last bytes have been written.
    file_.commit();
}

void DecoderSet::take(const Burst& file, std::int64_t first, const std::uint8_t* samples, qsizetype count)
{
    if (!feeder_)
        begin(file);
    feeder_->feed_from(first, samples, count);
}

void DecoderSet::finish(const Burst& file)
{
    if (!feeder_)
        begin(file);
    feeder_->end();
}

void DecoderSet::begin(const Burst& file)
{
    // The rate is set before the decoders are made, so that frame times use the file's rate rather
    // than the initial 1 Hz.
    writer_.set_rate(file.rate_hz);
    feeder_ = std::make_unique<decode::ChangeFeeder>();
    for (const QString& text : choices_) {
        try {
            // A parse failure is a wrong call, so it is rethrown as UsageError with the same text.
            const decode::DecoderChoice choice = decode::parse_decoder_choice(text, file.names, file.rate_hz);
            decoders_.push_back(decode::make_decoder(choice, writer_));
        } catch (const Failure& failure) {
            throw UsageError(failure.text());
        }
        // Each decoder is added to the feeder once it is made, in the order of the descriptions.
        feeder_->add(*decoders_.back());
    }
}
