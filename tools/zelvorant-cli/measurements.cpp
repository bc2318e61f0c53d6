/*
 * Measures channels in samples. ChannelMeter walks every sample byte of one channel. BurstMeter
 * lets decode::ChangeFeeder turn blocks into changes and hands each changed bit to that channel's
 * ChannelMeter through start and edge, then sets every meter's sample count after each block. Both
 * paths end in ChannelMeter::figures, which adds the high run still open and tests for a period.
 * duration_text and frequency_text turn the results into text.
 */
#include "measurements.h"

#include <algorithm>
#include <cmath>

namespace {

// A gap may differ from the mean rising-edge gap by 5 % of that mean, on top of one sample.
constexpr double periodic_share = 0.05;

void add_pulse(PulseWidths& widths, std::int64_t length)
{
    // The first whole pulse sets both extremes; until then they stay 0.
    if (widths.count == 0) {
        widths.shortest = widths.longest = length;
    } else {
        widths.shortest = std::min(widths.shortest, length);
        widths.longest = std::max(widths.longest, length);
    }
    ++widths.count;
}

}  // namespace

void ChannelMeter::add(std::span<const std::uint8_t> samples)
{
    for (const std::uint8_t sample : samples) {
        const int now = (sample >> channel_) & 1;
        // Sample 0 only sets the start level; every later change is an edge at the index of the
        // first sample with the new level.
        if (figures_.samples == 0)
            start(now);
        else if (now != previous_)
            edge(figures_.samples, now);
        ++figures_.samples;
    }
}

void ChannelMeter::start(int level)
{
    figures_.start_level = previous_ = level;
}

void ChannelMeter::edge(std::int64_t at, int now)
{
    // The run that ends here, high or low.
    if (previous_)
        high_before_run_ += at - run_start_;
    ++figures_.edges;
    // The run from the start is cut off by the burst, so only runs begun by an edge count as
    // pulses; e.g. edges at 10 and 25 give a 15-sample pulse of the level before 25.
    if (last_edge_ >= 0)
        add_pulse(previous_ ? figures_.high : figures_.low, at - last_edge_);
    if (now) {
        // The time high before this edge, for the duty cycle between the
        // first and the last rising edge.
        if (rising_count_ == 0) {
            first_rising_ = at;
            high_at_first_rising_ = high_before_run_;
        } else {
            const std::int64_t gap = at - last_rising_;
            // The second rising edge gives the first gap, which sets both extremes.
            shortest_gap_ = rising_count_ == 1 ? gap : std::min(shortest_gap_, gap);
            longest_gap_ = rising_count_ == 1 ? gap : std::max(longest_gap_, gap);
        }
        last_rising_ = at;
        high_at_last_rising_ = high_before_run_;
        ++rising_count_;
    }
    run_start_ = at;
    last_edge_ = at;
    previous_ = now;
}

ChannelFigures ChannelMeter::figures() const
{
    ChannelFigures figures = figures_;
    // The run still open at the end adds its high samples here without changing state, so figures
    // can be read at any time; e.g. high since sample 90 of 100 adds 10.
    figures.high_samples = high_before_run_ + (previous_ ? figures_.samples - run_start_ : 0);
    if (rising_count_ >= 3) {
        const std::int64_t span = last_rising_ - first_rising_;
        const double mean = double(span) / double(rising_count_ - 1);
        // One sample of sampling jitter plus a share of the mean: a clock that
        // is no whole multiple of the rate has gaps of n and n + 1 samples.
        // Every gap lies within it exactly when the extremes do.
        const double tolerance = 1.0 + periodic_share * mean;
        // Example: rising edges at 0, 10 and 21 give a mean of 10.5 and a tolerance of 1.525; gaps
        // 10 and 11 both lie within, so the period is 10.5.
        if (std::abs(double(longest_gap_) - mean) <= tolerance && std::abs(double(shortest_gap_) - mean) <= tolerance) {
            figures.period_samples = mean;
            // The high samples between the first and last rising edge come from the snapshots of
            // high_before_run_ taken at those edges.
            figures.duty = double(high_at_last_rising_ - high_at_first_rising_) / double(span);
        }
    }
    return figures;
}

void BurstMeter::add(std::span<const std::uint8_t> samples)
{
    // The feeder calls change for each level change in the block; afterwards every meter learns
    // the total, since edges alone do not count samples.
    feeder_.feed(samples.data(), std::int64_t(samples.size()));
    for (ChannelMeter& meter : meters_)
        meter.set_samples(feeder_.samples());
}

void BurstMeter::change(std::int64_t sample, std::uint8_t levels)
{
    // The first change gives the levels of sample 0 and starts all eight meters, with no edges.
    if (!started_) {
        started_ = true;
        for (int c = 0; c < 8; ++c)
            meters_[std::size_t(c)].start((levels >> c) & 1);
        last_ = levels;
        return;
    }
    // XOR marks the channels that changed; only those meters get an edge.
    const unsigned changed = unsigned(levels ^ last_);
    for (int c = 0; c < 8; ++c) {
        if ((changed >> c) & 1)
            meters_[std::size_t(c)].edge(sample, (levels >> c) & 1);
    }
    last_ = levels;
}

ChannelFigures BurstMeter::figures(int channel) const
{
    return meters_[std::size_t(channel)].figures();
}

ChannelFigures measure_channel(std::span<const std::uint8_t> burst, int channel)
{
    ChannelMeter meter(channel);
    meter.add(burst);
    return meter.figures();
}

QString duration_text(double seconds)
{
    struct Unit {
        double scale;
        const char* name;
    };
    static constexpr Unit units[] = {{1.0, "s"}, {1e-3, "ms"}, {1e-6, "µs"}, {1e-9, "ns"}};
    // Zero, infinities and NaN all print as 0 s.
    if (seconds == 0.0 || !std::isfinite(seconds))
        return QStringLiteral("0 s");
    for (const Unit& unit : units) {
        // The largest unit not above the value is chosen, and ns takes everything smaller; e.g.
        // 3.667e-6 s becomes 3.667 µs.
        if (std::abs(seconds) < unit.scale && unit.scale != 1e-9)
            continue;
        const double value = seconds / unit.scale;
        // Values of 1000 or more print as whole numbers instead of being rounded to four
        // significant digits.
        const QString number = std::abs(value) >= 1000 ? QString::number(value, 'f', 0) : QString::number(value, 'g', 4);
        return number + QLatin1Char(' ') + QString::fromUtf8(unit.name);
    }
    // Not reached, because the ns unit is never skipped.
    return {};
}

QString frequency_text(double hertz)
{
    return QString::number(hertz, 'g', 10) + QStringLiteral(" Hz");
}
