/*
 * The program's entry points for interchange files: choosing a format by extension or name,
 * writing a burst, checking an output path before writing, and reading a burst either whole or
 * streamed to a consumer. Writing hands the names, rate and options to SampleStreamFile, then all
 * samples in one append, then finish(). Both read paths meet in read_any, which checks the rate,
 * opens the file or takes standard input, and calls the reader in the format's row from
 * format_row. Failures are thrown as Failure with German texts that name the file as
 * shown_file_name gives it.
 */
#include "files/ordinary_file.h"
#include "files/interchange.h"

#include "files/format_table.h"
#include "files/interchange_io.h"
#include "files/sample_stream_file.h"
#include "files/replacement_file.h"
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
    // rate_from_file is 0.0, so it has to pass here before the positivity test below would reject
    // it.
    if (rate_hz == rate_from_file)
        return;
    // Written as !(rate_hz > 0) so that NaN fails too, because every comparison with NaN is false.
    if (!(rate_hz > 0) || !std::isfinite(rate_hz))
        interchange::fail_in_file(shown_name, QStringLiteral("Ungültige Abtastrate %1 Hz").arg(rate_hz));
}

}  // namespace

std::optional<InterchangeFormat> format_for_path(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // The dot must lie in the last path component: in "data.d/burst" the dot has a '/' after it,
    // so the path has no extension and gives nothing, while "a/b.CSV" passes "CSV" on.
    if (dot < 0 || path.indexOf(QLatin1Char('/'), dot) >= 0)
        return std::nullopt;
    return format_named(path.mid(dot + 1));
}

std::optional<InterchangeFormat> format_named(const QString& name)
{
    const QString lower = name.toLower();
    // Rows are searched in format_rows order and the first row whose name matches wins.
    for (const interchange::FormatRow* row : interchange::format_rows()) {
        if (lower == QLatin1String(row->name))
            return row->id;
    }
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
    SampleStreamFile file(path, format, burst.names, burst.rate_hz, options);
    // The whole burst goes out in a single append, after the constructor has taken the names and
    // rate and before finish().
    file.append(reinterpret_cast<const std::uint8_t*>(burst.samples.constData()), burst.samples.size());
    file.finish();
}

void check_output(const QString& path)
{
    if (path == QLatin1String("-"))
        return;
    const QString shown_name = shown_file_name(absolute_file_name(path));
    // The checks below apply to replacement_target(path), not to path as given.
    const QByteArray target = replacement_target(path);
    struct stat status {};
    if (::stat(target.constData(), &status) == 0) {
        // An existing target must not be a folder and must be writable.
        if (S_ISDIR(status.st_mode))
            throw Failure(create_failure_text(shown_name, EISDIR));
        if (::access(target.constData(), W_OK) != 0)
            throw Failure(create_failure_text(shown_name, errno));
        return;
    }
    // A stat failure other than "does not exist" (for example a folder in the way without search
    // permission) fails with that errno.
    if (errno != ENOENT)
        throw Failure(create_failure_text(shown_name, errno));
    const qsizetype slash = target.lastIndexOf('/');
    // A missing target needs a writable, searchable folder to hold it: "out.csv" checks ".",
    // "/out.csv" checks "/", and "data/out.csv" checks "data".
    const QByteArray folder = slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : target.left(slash);
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        throw Failure(create_failure_text(shown_name, errno));
}

Burst read_burst(const QString& path, InterchangeFormat format, double rate_hz, QStringList* notes)
{
    return read_burst(path, format, rate_hz, notes, nullptr);
}

namespace {

Burst read_any(const QString& path, InterchangeFormat format, double rate_hz, QStringList* notes, ReadDetails* details,
               const SampleConsumer* consumer, const QStringList& channels)
{
    const bool standard_input = path == QLatin1String("-");
    const QString shown_name = standard_input ? standard_input_name() : shown_file_name(absolute_file_name(path));
    // The rate is checked before anything is opened, so a bad rate fails without touching the
    // file.
    require_rate(rate_hz, shown_name);
    // For standard input the UniqueFd stays empty. Otherwise it keeps the descriptor open until
    // the reader below has returned.
    const UniqueFd file = standard_input ? UniqueFd() : open_ordinary_file(path);
    const interchange::ReadInput input{standard_input ? STDIN_FILENO : file.get(), standard_input, shown_name};
    return interchange::format_row(format).read(input, rate_hz, notes, details, consumer, channels);
}

}  // namespace

Burst read_burst(const QString& path, InterchangeFormat format, double rate_hz, QStringList* notes, ReadDetails* details,
                 const QStringList& channels)
{
    return read_any(path, format, rate_hz, notes, details, nullptr, channels);
}

Burst stream_burst(const QString& path, InterchangeFormat format, double rate_hz, const SampleConsumer& consumer,
                   QStringList* notes, ReadDetails* details, const QStringList& channels)
{
    return read_any(path, format, rate_hz, notes, details, &consumer, channels);
}

QString rate_text(double hz)
{
    // The largest prefix the rate reaches is used, printed with 12 significant digits: 1e6 gives
    // "1 MHz", 0.5 reaches none and gives "0.5 Hz".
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
