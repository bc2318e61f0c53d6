/*
 * Formats the marker and position read-outs with German numbers and maps lane columns to burst
 * positions. The delta and frequency read-outs both go through marker_seconds. position_read_out
 * joins a time part to the eight channels' levels.
 */
#include "display/markers.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstdlib>

QString german_number(double value, int decimals)
{
    return QLocale(QLocale::German, QLocale::Germany).toString(value, 'f', decimals);
}

QString delta_text(std::optional<double> seconds)
{
    const QString caption = QStringLiteral("Delta ms:");
    // For example, 0.0012345 s reads "Delta ms: 1,2345".
    return seconds ? caption + QLatin1Char(' ') + german_number(*seconds * 1000.0, 4) : caption;
}

QString frequency_text(std::optional<double> seconds)
{
    const QString caption = QStringLiteral("Freq. Hz:");
    // A zero time has no reciprocal, so only the caption is shown.
    return seconds && *seconds > 0 ? caption + QLatin1Char(' ') + german_number(1.0 / *seconds, 2) : caption;
}

std::int32_t sample_at_column(double x, std::int32_t view_start, double samples_per_pixel, std::int32_t last)
{
    const double position = std::nearbyint(view_start + x * samples_per_pixel);
    // The upper bound is at least 1, so the clamp's bounds stay ordered when last is 0; a
    // non-finite position goes to 1.
    const double highest = std::max<std::int32_t>(last, 1);
    return static_cast<std::int32_t>(std::clamp(std::isfinite(position) ? position : 1.0, 1.0, highest));
}

std::optional<double> marker_seconds(const Markers& markers, double rate_hz)
{
    // The negated test also turns away a NaN rate.
    if (!markers.a || !markers.b || !(rate_hz > 0))
        return std::nullopt;
    // The order of the markers does not matter: a = 100 and b = 50 at 1000 Hz give 0.05 s.
    return std::abs(static_cast<double>(*markers.b) - *markers.a) / rate_hz;
}

QString delta_read_out(const Markers& markers, double rate_hz)
{
    return delta_text(marker_seconds(markers, rate_hz));
}

QString frequency_read_out(const Markers& markers, double rate_hz)
{
    return frequency_text(marker_seconds(markers, rate_hz));
}

bool level_at(const LevelPlane& plane, std::int32_t position)
{
    if (position < 0 || position > edge_list_capacity)
        return false;
    // The bit for a position is bit position & 63 of word position >> 6, so position 130 is bit 2
    // of word 2.
    return (plane[position >> 6] >> (position & 63)) & 1u;
}

QString numbered_sample_read_out(std::int64_t number, double seconds)
{
    return QStringLiteral("Sample %1 | %2 ms").arg(number).arg(german_number(seconds * 1000.0, 4));
}

QString levels_read_out(const std::array<bool, 8>& levels)
{
    QStringList shown;
    for (const bool high : levels)
        shown << (high ? QStringLiteral("1") : QStringLiteral("0"));
    return QStringLiteral(" | Kanal 1-8: ") + shown.join(QLatin1Char(' '));
}

QString sample_time_read_out(std::int32_t position, double rate_hz)
{
    // Position 1 is at time 0: position 1001 at 1 MHz reads "1,0000 ms".
    return numbered_sample_read_out(position, (position - 1) / rate_hz);
}

QString position_read_out(std::int32_t position, double rate_hz, const LevelPlane* planes)
{
    std::array<bool, 8> levels{};
    for (int c = 0; c < channel_count; ++c)
        levels[std::size_t(c)] = level_at(planes[c], position);
    return sample_time_read_out(position, rate_hz) + levels_read_out(levels);
}

QString rate_read_out(double rate_hz)
{
    // Whole rates have no decimals; others get two.
    return QStringLiteral("Abtastrate: %1 Samples/s").arg(german_number(rate_hz, rate_hz == std::floor(rate_hz) ? 0 : 2));
}
