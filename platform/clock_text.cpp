/*
 * Formats a duration in whole seconds with fractions truncated and negatives as zero: 3723.9 gives
 * hours 1, minutes 2, secs 3, so "1:02:03"; 125 gives "2:05".
 */
#include "platform/clock_text.h"

#include <algorithm>
#include <cstdint>

QString clock_text(double seconds)
{
    const auto total = static_cast<std::int64_t>(std::max(0.0, seconds));
    const std::int64_t hours = total / 3600;
    const std::int64_t minutes = total / 60 % 60;
    const std::int64_t secs = total % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(secs, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes).arg(secs, 2, 10, QLatin1Char('0'));
}
