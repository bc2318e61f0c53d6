#include "files/ordinary_file.h"
#include "files/interchange.h"

#include "files/csv_format.h"
#include "files/interchange_io.h"
#include "files/replacement_file.h"
#include "files/sigrok_session.h"
#include "files/vcd_format.h"
#include "platform/failure.h"
#include "platform/file_name.h"
#include "platform/system_error.h"

#include <cmath>
#include <sys/stat.h>

namespace {

void require_rate(double rate_hz, const QString& shown_name)
{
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
        names.append(QStringLiteral("Signal %1").arg(c + 1));
    return names;
}

void write_burst(const QString& path, InterchangeFormat format, const Burst& burst, const ExportOptions& options)
{
    const QString shown_name = shown_file_name(absolute_file_name(path));
    require_rate(burst.rate_hz, shown_name);
    // Up to 1 THz a VCD time unit (1 fs) is a thousandth of a sample; a
    // sigrok session holds whole Hz.
    if (burst.rate_hz > 1e12 || (format == InterchangeFormat::Sigrok && burst.rate_hz < 0.5))
        interchange::fail_in_file(shown_name, QStringLiteral("Die Abtastrate %1 Hz ist in diesem Format nicht darstellbar")
                                                  .arg(burst.rate_hz));
    // The archive is made before the file, which then only takes its bytes.
    const QByteArray archive =
        format == InterchangeFormat::Sigrok ? interchange::sigrok_session_bytes(burst, shown_name) : QByteArray();

    const QByteArray target = replacement_target(path);
    ReplacementFile file(target, shown_name);
    if (!file.created())
        throw Failure(create_failure_text(shown_name, file.error()));
    struct stat earlier {};
    if (::stat(target.constData(), &earlier) == 0 && S_ISREG(earlier.st_mode))
        file.take_over(earlier);  // the same permissions, where it can
    interchange::BlockWriter out(file.fd(), shown_name);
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

Burst read_burst(const QString& path, InterchangeFormat format, double rate_hz, QStringList* notes)
{
    const QString shown_name = shown_file_name(absolute_file_name(path));
    require_rate(rate_hz, shown_name);
    UniqueFd file = open_ordinary_file(path);
    if (format == InterchangeFormat::Sigrok)
        return interchange::read_sigrok_session(std::move(file), shown_name, rate_hz, notes);
    interchange::LineReader lines(file.get(), shown_name);
    return format == InterchangeFormat::Vcd ? interchange::read_vcd(lines, rate_hz, notes)
                                            : interchange::read_csv(lines, rate_hz, notes);
}
