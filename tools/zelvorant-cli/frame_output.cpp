#include "frame_output.h"

#include "command_line.h"
#include "common_options.h"

#include "platform/failure.h"
#include "platform/file_io.h"
#include "platform/system_error.h"

#include <cerrno>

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

FrameWriter::FrameWriter(const QString& path, decode::FrameLines lines)
    : file_(path), lines_(lines)
{
    // One block of lines and the longest usual line: the buffer is not
    // grown once it is made.
    buffer_.reserve(flush_size + 1024);
    buffer_.append(decode::frame_lines_header(lines));
}

void FrameWriter::frame(const decode::Frame& frame)
{
    decode::append_frame_line(buffer_, lines_, frame, clock_);
    if (buffer_.size() >= flush_size)
        flush();
}

void FrameWriter::note(const QString& text)
{
    print_notes({text});
}

void FrameWriter::flush()
{
    if (buffer_.isEmpty())
        return;
    if (!write_all(file_.fd(), buffer_.constData(), std::size_t(buffer_.size())))
        throw Failure(QStringLiteral("Datei \"%1\": Schreiben fehlgeschlagen (%2)")
                          .arg(file_.shown_name(), system_error_text(errno)));
    buffer_.resize(0);  // keeps the buffer's memory
}

void FrameWriter::finish()
{
    flush();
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
    writer_.set_rate(file.rate_hz);
    feeder_ = std::make_unique<decode::ChangeFeeder>();
    for (const QString& text : choices_) {
        try {
            const decode::DecoderChoice choice = decode::parse_decoder_choice(text, file.names, file.rate_hz);
            decoders_.push_back(decode::make_decoder(choice, writer_));
        } catch (const Failure& failure) {
            throw UsageError(failure.text());
        }
        feeder_->add(*decoders_.back());
    }
}
