#include "files/sample_stream_file.h"

#include "files/csv_format.h"
#include "files/interchange_io.h"
#include "files/output_file.h"
#include "files/sigrok_session.h"
#include "files/vcd_format.h"
#include "platform/failure.h"
#include "platform/file_name.h"
#include "platform/system_error.h"

#include <QElapsedTimer>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

struct SampleStreamFile::State {
    std::optional<OutputFile> file;
    std::optional<interchange::BlockWriter> out;
    std::optional<interchange::VcdStream> vcd;
    std::optional<interchange::CsvStream> csv;
    std::optional<interchange::SessionStream> session;
    std::int64_t samples = 0;
    QElapsedTimer since_flush;
};

SampleStreamFile::SampleStreamFile(const QString& path, InterchangeFormat format, const QStringList& names,
                                   double rate_hz, const ExportOptions& options)
    : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.file.emplace(path);
    s.out.emplace(s.file->fd(), s.file->shown_name());
    s.since_flush.start();
    switch (format) {
    case InterchangeFormat::Vcd:
        s.vcd.emplace(*s.out, names, rate_hz);
        break;
    case InterchangeFormat::Csv:
        s.csv.emplace(*s.out, names, rate_hz, options.csv_rows);
        break;
    case InterchangeFormat::Sigrok:
        s.session.emplace(*s.out, names, rate_hz, s.file->shown_name());
        break;
    }
}

// An unfinished replacement is removed with its OutputFile.
SampleStreamFile::~SampleStreamFile() = default;

void SampleStreamFile::append(const std::uint8_t* samples, std::int64_t count)
{
    State& s = *state_;
    if (s.vcd)
        s.vcd->append(samples, count);
    else if (s.csv)
        s.csv->append(samples, count);
    else
        s.session->append(samples, count);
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
    if (s.vcd)
        s.vcd->finish();
    else if (s.csv)
        s.csv->finish();
    else
        s.session->finish();
    s.out->flush();
    try {
        s.file->commit();
    } catch (const Failure& failure) {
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
