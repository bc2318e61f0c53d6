#include "display/long_capture_read_outs.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

namespace {

QString german(double value, int decimals)
{
    return QLocale(QLocale::German, QLocale::Germany).toString(value, 'f', decimals);
}

std::optional<double> seconds_between(const LongMarkers& markers, double rate_hz)
{
    if (!markers.a || !markers.b || !(rate_hz > 0))
        return std::nullopt;
    return std::abs(double(*markers.b - *markers.a)) / rate_hz;
}

}  // namespace

QString long_delta_read_out(const LongMarkers& markers, double rate_hz)
{
    const QString caption = QStringLiteral("Delta ms:");
    const std::optional<double> seconds = seconds_between(markers, rate_hz);
    return seconds ? caption + QLatin1Char(' ') + german(*seconds * 1000.0, 4) : caption;
}

QString long_frequency_read_out(const LongMarkers& markers, double rate_hz)
{
    const QString caption = QStringLiteral("Freq. Hz:");
    const std::optional<double> seconds = seconds_between(markers, rate_hz);
    return seconds && *seconds > 0 ? caption + QLatin1Char(' ') + german(1.0 / *seconds, 2) : caption;
}

QString long_sample_time_read_out(std::int64_t sample, double rate_hz)
{
    return QStringLiteral("Sample %1 | %2 ms").arg(sample).arg(german(double(sample) / rate_hz * 1000.0, 4));
}

QString long_position_read_out(std::int64_t sample, double rate_hz, const std::array<bool, 8>& levels)
{
    QStringList shown;
    for (bool high : levels)
        shown << (high ? QStringLiteral("1") : QStringLiteral("0"));
    return long_sample_time_read_out(sample, rate_hz) + QStringLiteral(" | Kanal 1-8: ") + shown.join(QLatin1Char(' '));
}
