#include "files/ordinary_file.h"
#include "files/interchange.h"

#include "files/csv_format.h"
#include "files/interchange_io.h"
#include "files/output_file.h"
#include "files/replacement_file.h"
#include "files/sigrok_session.h"
#include "files/vcd_format.h"
#include "platform/channel_name.h"
#include "platform/failure.h"
#include "platform/file_io.h"
#include "platform/file_name.h"
#include "platform/system_error.h"

#include <cmath>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void require_rate(double rate_hz, const QString& shown_name)
{
    if (rate_hz == rate_from_file)
        return;
    if (!(rate_hz > 0) || !std::isfinite(rate_hz))
        interchange::fail_in_file(shown_name, QStringLiteral("Ungültige Abtastrate %1 Hz").arg(rate_hz));
}

}  // namespace

std::optional<InterchangeFormat> format_for_path(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || path.indexOf(QLatin1Char('/'), dot) >= 0)
        return std::nullopt;
    return format_named(path.mid(dot + 1));
}

std::optional<InterchangeFormat> format_named(const QString& name)
{
    const QString lower = name.toLower();
    if (lower == QLatin1String("vcd"))
        return InterchangeFormat::Vcd;
    if (lower == QLatin1String("sr"))
        return InterchangeFormat::Sigrok;
    if (lower == QLatin1String("csv"))
        return InterchangeFormat::Csv;
    return std::nullopt;
}

QStringList default_channel_names()
{
    QStringList names;
    for (int c = 0; c < 8; ++c)
        names.append(default_channel_name(c));
    return names;
}

void write_burst(const QString& path, InterchangeFormat format, const Burst& burst, const ExportOptions& options)
{
    const QString shown_name =
        path == QLatin1String("-") ? QStringLiteral("Standardausgabe") : shown_file_name(absolute_file_name(path));
    require_rate(burst.rate_hz, shown_name);
    // Up to 1 THz a VCD time unit (1 fs) is a thousandth of a sample; a
    // sigrok session holds whole Hz.
    if (burst.rate_hz > 1e12 || (format == InterchangeFormat::Sigrok && burst.rate_hz < 0.5))
        interchange::fail_in_file(shown_name, QStringLiteral("Die Abtastrate %1 Hz ist in diesem Format nicht darstellbar")
                                                  .arg(burst.rate_hz));
    // The archive is made before the file, which then only takes its bytes.
    const QByteArray archive =
        format == InterchangeFormat::Sigrok ? interchange::sigrok_session_bytes(burst, shown_name) : QByteArray();

    OutputFile file(path);
    interchange::BlockWriter out(file.fd(), file.shown_name());
    switch (format) {
    case InterchangeFormat::Vcd:
        interchange::write_vcd(out, burst);
        break;
    case InterchangeFormat::Sigrok:
        out.append(archive);
        break;
    case InterchangeFormat::Csv:
        interchange::write_csv(out, burst, options.csv_rows);
        break;
    }
    out.flush();
    try {
        file.commit();
    } catch (const Failure& failure) {
        if (failure.text().contains(shown_name))
            throw;
        interchange::fail_in_file(shown_name, failure.text());
    }
}

void check_output(const QString& path)
{
    if (path == QLatin1String("-"))
        return;
    const QString shown_name = shown_file_name(absolute_file_name(path));
    const QByteArray target = replacement_target(path);
    struct stat status {};
    if (::stat(target.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            throw Failure(create_failure_text(shown_name, EISDIR));
        if (::access(target.constData(), W_OK) != 0)
            throw Failure(create_failure_text(shown_name, errno));
        return;
    }
    if (errno != ENOENT)
        throw Failure(create_failure_text(shown_name, errno));
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : target.left(slash);
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        throw Failure(create_failure_text(shown_name, errno));
}

namespace {

// Standard input as a file that can be sought in, for the zip reader: its
// bytes copied into an unnamed temporary file.
UniqueFd standard_input_copy(const QString& shown_name)
{
    const QByteArray folder = qEnvironmentVariableIsEmpty("TMPDIR") ? QByteArray("/tmp") : qgetenv("TMPDIR");
    UniqueFd copy(::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!copy)
        interchange::fail_in_file(shown_name, system_error_text(errno));
    char block[1 << 16];
    for (;;) {
        const ssize_t got = read_some(STDIN_FILENO, block, sizeof block);
        if (got < 0)
            interchange::fail_in_file(shown_name, system_error_text(errno));
        if (got == 0)
            break;
        if (!write_all(copy.get(), block, std::size_t(got)))
            interchange::fail_in_file(shown_name, system_error_text(errno));
    }
    ::lseek(copy.get(), 0, SEEK_SET);
    return copy;
}

}  // namespace

Burst read_burst(const QString& path, InterchangeFormat format, double rate_hz, QStringList* notes)
{
    return read_burst(path, format, rate_hz, notes, nullptr);
}

namespace {

Burst read_any(const QString& path, InterchangeFormat format, double rate_hz, QStringList* notes, ReadDetails* details,
               const SampleConsumer* consumer)
{
    const bool standard_input = path == QLatin1String("-");
    const QString shown_name = standard_input ? standard_input_name() : shown_file_name(absolute_file_name(path));
    require_rate(rate_hz, shown_name);
    const double given_or_analyser = rate_hz == rate_from_file ? analyser_rate_hz : rate_hz;
    if (format == InterchangeFormat::Sigrok)
        return interchange::read_sigrok_session(standard_input ? standard_input_copy(shown_name) : open_ordinary_file(path),
                                                shown_name, given_or_analyser, notes, details, consumer);
    const UniqueFd file = standard_input ? UniqueFd() : open_ordinary_file(path);
    const int fd = standard_input ? STDIN_FILENO : file.get();
    if (format == InterchangeFormat::Csv) {
        interchange::LineReader lines(fd, shown_name);
        return interchange::read_csv(lines, given_or_analyser, notes, details, consumer);
    }
    double vcd_rate = rate_hz;
    if (rate_hz == rate_from_file && !standard_input) {
        // A first pass finds the rate that keeps every change apart; standard
        // input cannot be read twice.
        interchange::LineReader scan(fd, shown_name);
        vcd_rate = interchange::vcd_change_time_rate(scan).value_or(rate_from_file);
        if (::lseek(fd, 0, SEEK_SET) != 0)
            interchange::fail_in_file(shown_name, system_error_text(errno));
        if (vcd_rate != rate_from_file && details)
            details->rate_from_times = true;
    }
    interchange::LineReader lines(fd, shown_name);
    return interchange::read_vcd(lines, vcd_rate, notes, consumer, details);
}

}  // namespace

Burst read_burst(const QString& path, InterchangeFormat format, double rate_hz, QStringList* notes, ReadDetails* details)
{
    return read_any(path, format, rate_hz, notes, details, nullptr);
}

Burst stream_burst(const QString& path, InterchangeFormat format, double rate_hz, const SampleConsumer& consumer,
                   QStringList* notes, ReadDetails* details)
{
    return read_any(path, format, rate_hz, notes, details, &consumer);
}

QString rate_text(double hz)
{
    static const std::pair<double, const char*> prefixes[] = {{1e9, "GHz"}, {1e6, "MHz"}, {1e3, "kHz"}};
    for (const auto& [scale, unit] : prefixes) {
        if (hz >= scale)
            return QString::number(hz / scale, 'g', 12) + QLatin1Char(' ') + QLatin1String(unit);
    }
    return QString::number(hz, 'g', 12) + QStringLiteral(" Hz");
}

QString standard_input_name()
{
    return QStringLiteral("Standardeingabe");
}
