/*
 * Parses command-line numbers by splitting off the first listed suffix the text ends with, then
 * scaling the number and checking the product for each kind. Counts and byte sizes are formatted
 * with SI prefixes.
 */
#include "quantities.h"

#include <cmath>
#include <utility>

namespace {

// The number and the scale its suffix gives; suffix "" scales by 1.
std::optional<std::pair<double, double>> split_scaled(QString text, std::initializer_list<std::pair<const char*, double>> suffixes)
{
    text = text.trimmed();
    // The first suffix that matches decides, even when its number then fails, so longer suffixes
    // must come before their own endings: "250ms" taken as "s" would leave "250m" and fail.
    for (const auto& [suffix, scale] : suffixes) {
        const QString s = QString::fromUtf8(suffix);
        if (!text.endsWith(s))
            continue;
        const QString number = text.left(text.size() - s.size()).trimmed();
        if (number.isEmpty() || number.startsWith(QLatin1Char('+')))
            return std::nullopt;
        bool ok = false;
        const double value = number.toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return std::nullopt;
        return std::pair{value, scale};
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> parse_count(const QString& text)
{
    // Negative numbers are refused here; e.g. "1.5k" gives 1.5 × 1000 = 1500.
    const auto split = split_scaled(text, {{"G", 1e9}, {"M", 1e6}, {"k", 1e3}, {"", 1}});
    if (!split || split->first < 0)
        return std::nullopt;
    const double value = split->first * split->second;
    // Whole counts only: "1.5k" is 1500, "1.0005k" is none.
    const double whole = std::round(value);
    // A tolerance of one millionth, relative above 1, absorbs the floating error of scaling; the
    // 9e18 cap keeps the cast within int64.
    if (std::abs(value - whole) > 1e-6 * std::max(1.0, value) || whole > 9e18)
        return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

std::optional<double> parse_rate(const QString& text)
{
    const auto split = split_scaled(text, {{"GHz", 1e9}, {"MHz", 1e6}, {"kHz", 1e3}, {"Hz", 1}, {"G", 1e9},
                                           {"M", 1e6}, {"k", 1e3}, {"", 1}});
    if (!split)
        return std::nullopt;
    // To the microhertz, so that "272.727k" is exactly 272727.
    const double rate = std::round(split->first * split->second * 1e6) / 1e6;
    // NaN fails !(rate > 0), as do zero and negative rates.
    if (!(rate > 0) || rate > 1e12)
        return std::nullopt;
    return rate;
}

std::optional<double> parse_duration(const QString& text)
{
    // "ms" comes before "s" for the reason above, and a bare number means seconds.
    const auto split = split_scaled(text, {{"ms", 1e-3}, {"min", 60}, {"s", 1}, {"h", 3600}, {"", 1}});
    if (!split)
        return std::nullopt;
    const double seconds = split->first * split->second;
    if (!(seconds > 0) || seconds > 1e9)
        return std::nullopt;
    return seconds;
}

QString count_text(double count)
{
    static const std::pair<double, const char*> prefixes[] = {{1e9, "G"}, {1e6, "M"}, {1e3, "k"}};
    // Below a million the count prints as a whole number, with any fraction cut off.
    if (count < 1e6)
        return QString::number(static_cast<std::int64_t>(count));
    for (const auto& [scale, prefix] : prefixes) {
        // E.g. 12345678 gives 12.35M.
        if (count >= scale)
            return QString::number(count / scale, 'f', 2) + QLatin1String(prefix);
    }
    return QString::number(count);
}

QString byte_text(std::int64_t bytes)
{
    static const std::pair<double, const char*> prefixes[] = {{1e9, "GB"}, {1e6, "MB"}, {1e3, "kB"}};
    for (const auto& [scale, unit] : prefixes) {
        // Below 1000 the size prints in whole bytes; e.g. 1234567 gives "1.2 MB".
        if (double(bytes) >= scale)
            return QString::number(double(bytes) / scale, 'f', 1) + QLatin1Char(' ') + QLatin1String(unit);
    }
    return QStringLiteral("%1 B").arg(bytes);
}
