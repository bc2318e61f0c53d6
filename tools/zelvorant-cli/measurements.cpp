#include "measurements.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double periodic_share = 0.05;

void add_pulse(PulseWidths& widths, std::int64_t length)
{
    if (widths.count == 0) {
        widths.shortest = widths.longest = length;
    } else {
        widths.shortest = std::min(widths.shortest, length);
        widths.longest = std::max(widths.longest, length);
    }
    ++widths.count;
}

}  // namespace

ChannelFigures measure_channel(std::span<const std::uint8_t> burst, int channel)
{
    ChannelFigures figures;
    figures.samples = static_cast<std::int64_t>(burst.size());
    if (burst.empty())
        return figures;
    const auto level = [&](std::size_t i) { return (burst[i] >> channel) & 1; };

    figures.start_level = level(0);
    std::vector<std::int64_t> rising;
    std::int64_t last_edge = -1;  // position of the edge that started the current run, -1: the burst's start
    int previous = figures.start_level;
    figures.high_samples = previous;
    for (std::size_t i = 1; i < burst.size(); ++i) {
        const int now = level(i);
        figures.high_samples += now;
        if (now == previous)
            continue;
        const auto at = static_cast<std::int64_t>(i);
        ++figures.edges;
        if (last_edge >= 0)
            add_pulse(previous ? figures.high : figures.low, at - last_edge);
        if (now)
            rising.push_back(at);
        last_edge = at;
        previous = now;
    }

    if (rising.size() >= 3) {
        const std::int64_t span = rising.back() - rising.front();
        const double mean = double(span) / double(rising.size() - 1);
        // One sample of sampling jitter plus a share of the mean: a clock that
        // is no whole multiple of the rate has gaps of n and n + 1 samples.
        const double tolerance = 1.0 + periodic_share * mean;
        bool steady = true;
        for (std::size_t k = 1; k < rising.size() && steady; ++k)
            steady = std::abs(double(rising[k] - rising[k - 1]) - mean) <= tolerance;
        if (steady) {
            std::int64_t high = 0;
            for (std::int64_t i = rising.front(); i < rising.back(); ++i)
                high += level(static_cast<std::size_t>(i));
            figures.period_samples = mean;
            figures.duty = double(high) / double(span);
        }
    }
    return figures;
}

QString duration_text(double seconds)
{
    struct Unit {
        double scale;
        const char* name;
    };
    static constexpr Unit units[] = {{1.0, "s"}, {1e-3, "ms"}, {1e-6, "µs"}, {1e-9, "ns"}};
    if (seconds == 0.0 || !std::isfinite(seconds))
        return QStringLiteral("0 s");
    for (const Unit& unit : units) {
        if (std::abs(seconds) < unit.scale && unit.scale != 1e-9)
            continue;
        const double value = seconds / unit.scale;
        const QString number = std::abs(value) >= 1000 ? QString::number(value, 'f', 0) : QString::number(value, 'g', 4);
        return number + QLatin1Char(' ') + QString::fromUtf8(unit.name);
    }
    return {};
}

QString frequency_text(double hertz)
{
    return QString::number(hertz, 'g', 10) + QStringLiteral(" Hz");
}
