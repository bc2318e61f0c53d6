/*
 * Streams samples into an interchange file as they arrive. The constructor checks the rate, opens
 * the OutputFile, wraps its descriptor in a BlockWriter, and has the format's row make the writer,
 * which writes the header. append hands samples to that writer and counts them. finish ends the
 * writer, flushes and commits. The OutputFile, BlockWriter and writer live together in State and
 * are made in that order, because each one uses the one before it.
 */
#include "files/sample_stream_file.h"

#include "files/format_table.h"
#include "files/interchange_io.h"
#include "files/output_file.h"
#include "platform/failure.h"
#include "platform/file_name.h"
#include "platform/system_error.h"

#include <QElapsedTimer>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

struct SampleStreamFile::State {
    std::optional<OutputFile> file;
    std::optional<interchange::BlockWriter> out;
    std::unique_ptr<interchange::SampleWriter> writer;
    std::int64_t samples = 0;
    QElapsedTimer since_flush;
};

SampleStreamFile::SampleStreamFile(const QString& path, InterchangeFormat format, const QStringList& names,
                                   double rate_hz, const ExportOptions& options)
    : state_(std::make_unique<State>())
{
    const interchange::FormatRow& row = interchange::format_row(format);
    const auto refuse_rate = [&](const QString& reason) {
        const QString shown_name = path == QLatin1String("-") ? QStringLiteral("Standardausgabe")
                                                               : shown_file_name(absolute_file_name(path));
        interchange::fail_in_file(shown_name, reason.arg(rate_hz));
    };
    // A NaN rate fails rate_hz > 0, so it is refused here together with zero and negative rates.
    if (!(rate_hz > 0) || !std::isfinite(rate_hz))
        refuse_rate(QStringLiteral("Ungültige Abtastrate %1 Hz"));
    // Up to 1 THz a VCD time unit (1 fs) is a thousandth of a sample.
    if (rate_hz > 1e12 || rate_hz < row.lowest_rate_hz)
        refuse_rate(QStringLiteral("Die Abtastrate %1 Hz ist in diesem Format nicht darstellbar"));
    State& s = *state_;
    s.file.emplace(path);
    s.out.emplace(s.file->fd(), s.file->shown_name());
    s.writer = row.open_writer(*s.out, names, rate_hz, options, s.file->shown_name());
    s.since_flush.start();
}

// An unfinished replacement is removed with its OutputFile.
SampleStreamFile::~SampleStreamFile() = default;

void SampleStreamFile::append(const std::uint8_t* samples, std::int64_t count)
{
    State& s = *state_;
    s.writer->append(samples, count);
    s.samples += count;
    // A slow signal's changes reach the disk within a second or so.
    if (s.since_flush.hasExpired(1000)) {
        s.out->flush();
        s.since_flush.start();
    }
}

void SampleStreamFile::finish()
{
    State& s = *state_;
    s.writer->finish();
    s.out->flush();
    try {
        s.file->commit();
    } catch (const Failure& failure) {
        // A Failure whose text already names the file is passed on unchanged. Any other is
        // rethrown through fail_in_file, so the message always names the output file.
        if (failure.text().contains(s.file->shown_name()))
            throw;
        interchange::fail_in_file(s.file->shown_name(), failure.text());
    }
}

bool SampleStreamFile::removed_unless_finished() const
{
    return state_->file->removed_unless_committed();
}

std::int64_t SampleStreamFile::samples() const
{
    return state_->samples;
}

std::int64_t SampleStreamFile::bytes() const
{
    return state_->out->appended();
}
