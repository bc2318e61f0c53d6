#include "progress.h"

#include <algorithm>
#include <cmath>

QString progress_line(const CaptureProgress& progress, int bar_width)
{
    const std::int32_t total = std::max<std::int32_t>(progress.total, 1);
    const std::int32_t stored = std::clamp<std::int32_t>(progress.stored, 0, total);
    const auto filled = static_cast<int>(std::int64_t(stored) * bar_width / total);
    QString line = QStringLiteral("[") + QString(filled, QLatin1Char('#')) + QString(bar_width - filled, QChar(0x00B7))
                   + QStringLiteral("]  %1/%2 Samples").arg(stored).arg(progress.total);
    if (progress.rate && *progress.rate > 0) {
        const double left_s = double(total - stored) / *progress.rate;
        line += QStringLiteral("  %1 kS/s  noch %2 s")
                    .arg(QString::number(*progress.rate / 1000.0, 'f', 1), QString::number(left_s, 'f', 1));
    }
    return line;
}

QString armed_line(int channel, bool rising, std::uint32_t waited_ms)
{
    return QStringLiteral("Warte auf %1 Flanke an Kanal %2 ... %3 s (Strg+C bricht ab)")
        .arg(rising ? QStringLiteral("steigende") : QStringLiteral("fallende"))
        .arg(channel)
        .arg(waited_ms / 1000);
}
