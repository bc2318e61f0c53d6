#include "files/sample_stream_file.h"

#include "files/csv_format.h"
#include "files/interchange_io.h"
#include "files/replacement_file.h"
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
    QString shown_name;
    std::optional<ReplacementFile> replacement;
    UniqueFd direct;
    int fd = -1;
    std::optional<interchange::BlockWriter> out;
    std::optional<interchange::VcdStream> vcd;
    std::optional<interchange::CsvStream> csv;
    std::optional<interchange::SessionStream> session;
    std::int64_t samples = 0;
    QElapsedTimer since_flush;
    bool finished = false;

    void open(const QString& path)
    {
        if (path == QLatin1String("-")) {
            fd = STDOUT_FILENO;
            return;
        }
        const QByteArray target = replacement_target(path);
        struct stat earlier {};
        const bool exists = ::stat(target.constData(), &earlier) == 0;
        if (exists && S_ISDIR(earlier.st_mode))
            throw Failure(create_failure_text(shown_name, EISDIR));
        if (exists && !S_ISREG(earlier.st_mode)) {
            direct = UniqueFd(::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
            if (!direct)
                throw Failure(create_failure_text(shown_name, errno));
            fd = direct.get();
            return;
        }
        replacement.emplace(target, shown_name);
        if (!replacement->created())
            throw Failure(create_failure_text(shown_name, replacement->error()));
        if (exists)
            replacement->take_over(earlier);
        fd = replacement->fd();
    }
};

SampleStreamFile::SampleStreamFile(const QString& path, InterchangeFormat format, const QStringList& names,
                                   double rate_hz, const ExportOptions& options)
    : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.shown_name = path == QLatin1String("-") ? QStringLiteral("Standardausgabe")
                                              : shown_file_name(absolute_file_name(path));
    s.open(path);
    s.out.emplace(s.fd, s.shown_name);
    s.since_flush.start();
    switch (format) {
    case InterchangeFormat::Vcd:
        s.vcd.emplace(*s.out, names, rate_hz);
        break;
    case InterchangeFormat::Csv:
        s.csv.emplace(*s.out, names, rate_hz, options.csv_rows);
        break;
    case InterchangeFormat::Sigrok:
        s.session.emplace(*s.out, names, rate_hz, s.shown_name);
        break;
    }
}

// An unfinished file is removed with its ReplacementFile.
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
    if (s.replacement) {
        try {
            s.replacement->commit();
        } catch (const Failure& failure) {
            if (failure.text().contains(s.shown_name))
                throw;
            interchange::fail_in_file(s.shown_name, failure.text());
        }
    } else if (s.direct && s.direct.close() != 0) {
        throw Failure(create_failure_text(s.shown_name, errno));
    }
    s.finished = true;
}

std::int64_t SampleStreamFile::samples() const
{
    return state_->samples;
}

std::int64_t SampleStreamFile::bytes() const
{
    return state_->out->appended();
}
