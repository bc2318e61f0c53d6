#pragma once
// Figures of one channel of a burst, counted in samples: level at the start,
// edges, time high, whole pulses, and period and duty cycle where the channel
// is periodic. A pulse is whole when an edge starts it and another ends it;
// the runs that touch the burst's first or last sample are cut off by the
// burst and count for no pulse.
//
// Periodic: at least three rising edges (two whole periods), and every
// distance between two successive rising edges lies within 1 sample (the
// jitter of sampling) plus 5 % of their mean from that mean. The period is that mean; the duty cycle is the
// time high from the first to the last rising edge over that span.
#include "decode/decoder.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

struct PulseWidths {
    std::int64_t count = 0;  // whole pulses; shortest and longest mean nothing when 0
    std::int64_t shortest = 0;
    std::int64_t longest = 0;
};

struct ChannelFigures {
    int start_level = 0;  // 0 or 1; 0 for an empty burst
    std::int64_t samples = 0;
    std::int64_t edges = 0;
    std::int64_t high_samples = 0;
    PulseWidths high;
    PulseWidths low;
    std::optional<double> period_samples;  // set only when periodic
    std::optional<double> duty;            // 0..1, set only when periodic

    double high_fraction() const { return samples > 0 ? double(high_samples) / double(samples) : 0.0; }
};

// The figures of one channel over samples that come in blocks, for files of
// any length: constant memory, the same figures as the burst at once.
class ChannelMeter {
public:
    explicit ChannelMeter(int channel) : channel_(channel) {}
    void add(std::span<const std::uint8_t> samples);
    ChannelFigures figures() const;

    // Edge by edge (BurstMeter): the level of sample 0, each change at its
    // sample, and how many samples there are so far.
    void start(int level);
    void edge(std::int64_t at, int now);
    void set_samples(std::int64_t count) { figures_.samples = count; }

private:
    int channel_;
    ChannelFigures figures_;
    int previous_ = 0;
    std::int64_t run_start_ = 0;
    std::int64_t high_before_run_ = 0;  // high samples before the current run
    std::int64_t last_edge_ = -1;  // the edge that started the current run, -1: the start
    std::int64_t rising_count_ = 0;
    std::int64_t first_rising_ = 0;
    std::int64_t last_rising_ = 0;
    std::int64_t shortest_gap_ = 0;
    std::int64_t longest_gap_ = 0;
    std::int64_t high_at_first_rising_ = 0;
    std::int64_t high_at_last_rising_ = 0;
};

// All eight channels in one pass over the samples: quiet stretches are
// skipped eight samples at a time, only changes cost more.
// The blocks become changes as for the decoders (decode::ChangeFeeder).
class BurstMeter final : private decode::Decoder {
public:
    BurstMeter() { feeder_.add(*this); }
    BurstMeter(const BurstMeter&) = delete;
    BurstMeter& operator=(const BurstMeter&) = delete;

    void add(std::span<const std::uint8_t> samples);
    ChannelFigures figures(int channel) const;

private:
    void change(std::int64_t sample, std::uint8_t levels) override;
    void end(std::int64_t) override {}

    std::array<ChannelMeter, 8> meters_{ChannelMeter(0), ChannelMeter(1), ChannelMeter(2), ChannelMeter(3),
                                        ChannelMeter(4), ChannelMeter(5), ChannelMeter(6), ChannelMeter(7)};
    decode::ChangeFeeder feeder_;
    bool started_ = false;
    std::uint8_t last_ = 0;
};

// channel: 0..7, bit `channel` of every sample byte.
ChannelFigures measure_channel(std::span<const std::uint8_t> burst, int channel);

// A time in seconds as a short text with a unit, four significant digits:
// "3.667 µs", "1.5 s", "0 s".
QString duration_text(double seconds);
// A frequency in hertz with up to ten significant digits: "136363.5 Hz".
QString frequency_text(double hertz);
