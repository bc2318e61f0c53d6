/*
 * Builds the capture progress line by joining its fields with two spaces and dropping fields by
 * their drop order until the text fits. A bar goes in front when the total is known and enough
 * room is left. The armed line is only cut to the width.
 */
#include "progress.h"

#include "quantities.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

constexpr int widest_bar = 30;
constexpr int narrowest_bar = 10;

QString fitted(const QString& line, int width)
{
    // At most width - 1 characters, but never fewer than one, even for a width of 0 or below.
    return line.left(std::max(width - 1, 1));
}

}  // namespace

QString progress_line(const CaptureProgress& progress, int width)
{
    // With a total, the count shown stays within 0..total, so neither the bar nor the time left
    // goes past it.
    const std::int64_t stored =
        progress.total ? std::clamp<std::int64_t>(progress.stored, 0, *progress.total) : progress.stored;
    QString samples = progress.total ? QStringLiteral("%1/%2 Samples").arg(stored).arg(*progress.total)
                                     : QStringLiteral("%1 Samples").arg(stored);
    // The figures in the order they go when the line is too long.
    struct Field {
        QString text;
        int drop_order;
    };
    // The sample count has drop order 99, which the loop never reaches, so it is never dropped.
    QList<Field> fields{{samples, 99}, {clock_text(progress.elapsed_s), 1}};
    if (progress.rate && *progress.rate > 0)
        fields.append({QStringLiteral("%1 kS/s").arg(QString::number(*progress.rate / 1000.0, 'f', 1)), 2});
    fields.append({byte_text(progress.bytes), 0});
    if (progress.total && progress.rate && *progress.rate > 0)
        fields.append(
            {QStringLiteral("noch %1").arg(clock_text(std::ceil(double(*progress.total - stored) / *progress.rate))), 3});

    const int room = std::max(width - 1, 1);
    const auto joined = [&] {
        QStringList texts;
        for (const Field& field : fields)
            texts << field.text;
        return texts.join(QStringLiteral("  "));
    };
    // Each round first tries a bar, then the text alone, and then drops the fields of this order:
    // bytes, elapsed time, rate, time left.
    for (int order = 0; order <= 3; ++order) {
        const QString rest = joined();
        if (progress.total && *progress.total > 0) {
            // The bar is at most 30 wide and takes what the text, the two brackets and two spaces
            // leave; e.g. width 80 and a 45-character text leave 79 - 45 - 4 = 30.
            const int bar = std::min<int>(widest_bar, room - int(rest.size()) - 4);
            if (bar >= narrowest_bar) {
                // stored lies within 0..total here, so filled lies within 0..bar.
                const auto filled = static_cast<int>(stored * bar / *progress.total);
                return QStringLiteral("[") + QString(filled, QLatin1Char('#'))
                       + QString(bar - filled, QChar(0x00B7)) + QStringLiteral("]  ") + rest;
            }
        }
        if (rest.size() <= room)
            return rest;
        fields.removeIf([order](const Field& field) { return field.drop_order == order; });
    }
    // With every field but the count gone, that text is cut to fit.
    return fitted(joined(), width);
}

QString armed_line(int channel, bool rising, std::uint32_t waited_ms, int width)
{
    return fitted(QStringLiteral("Warte auf %1 Flanke an Kanal %2 ... %3 s (Strg+C bricht ab)")
                      .arg(rising ? QStringLiteral("steigende") : QStringLiteral("fallende"))
                      .arg(channel)
                      .arg(waited_ms / 1000),
                  width);
}
