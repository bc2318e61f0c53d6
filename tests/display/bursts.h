#pragma once
// Bursts the lanes are checked and measured with. Each fills sample positions
// 1..512000 of a buffer of 512001 bytes; position 0 stays zero.
#include "display/sample_buffer.h"

#include <QRandomGenerator>
#include <QString>
#include <cstdint>
#include <iterator>
#include <vector>

enum class Burst { Toggling, Random, Counter, Sparse, AllLow, AllHigh, ColumnBoundary, Mix };

namespace bursts {

inline QString name(Burst burst)
{
    switch (burst) {
    case Burst::Toggling: return QStringLiteral("toggling");
    case Burst::Random: return QStringLiteral("random");
    case Burst::Counter: return QStringLiteral("counter");
    case Burst::Sparse: return QStringLiteral("sparse");
    case Burst::AllLow: return QStringLiteral("all low");
    case Burst::AllHigh: return QStringLiteral("all high");
    case Burst::ColumnBoundary: return QStringLiteral("column boundary");
    case Burst::Mix: return QStringLiteral("mix");
    }
    return {};
}

// Samples at which x lands on a half column (the rounding boundary) in the
// full views of 10000 and 400000 samples and at zoom 0 with the position bar
// at 0, in the middle or at its maximum.
inline constexpr std::int32_t half_column_positions[] = {25, 5000, 9976, 200000, 399976};

inline void fill(Burst burst, std::uint8_t* samples)
{
    samples[0] = 0;
    switch (burst) {
    case Burst::Toggling:
        for (int s = 1; s <= sample_buffer_last; ++s)
            samples[s] = (s % 2) ? 0xFF : 0x00;
        break;
    case Burst::Random: {
        QRandomGenerator generator(20240611);
        for (int s = 1; s <= sample_buffer_last; ++s)
            samples[s] = static_cast<std::uint8_t>(generator.bounded(256));
        break;
    }
    case Burst::Counter:
        for (int s = 1; s <= sample_buffer_last; ++s)
            samples[s] = static_cast<std::uint8_t>(s);
        break;
    case Burst::Sparse:
        // A few pulses per channel, channel c's pulses c * 3 + 1 samples wide.
        for (int s = 1; s <= sample_buffer_last; ++s)
            samples[s] = 0;
        for (int c = 0; c < 8; ++c) {
            for (int k = 0; k < 4; ++k) {
                const int start = 1000 * (c + 1) + k * 97531;
                for (int s = start; s < start + c * 3 + 1; ++s)
                    samples[s] |= static_cast<std::uint8_t>(1u << c);
            }
        }
        break;
    case Burst::AllLow:
    case Burst::AllHigh:
        for (int s = 1; s <= sample_buffer_last; ++s)
            samples[s] = burst == Burst::AllHigh ? 0xFF : 0x00;
        break;
    case Burst::ColumnBoundary: {
        // Channel c changes level on a half-column position shifted by
        // offsets[c]; channels 0..4 stay at the new level up to the next one,
        // channels 5..7 are high for that one sample only.
        const int offsets[8] = {0, 1, -1, 2, -2, 0, 1, -1};
        const int changes = int(std::size(half_column_positions));
        for (int s = 1; s <= sample_buffer_last; ++s)
            samples[s] = 0;
        for (int c = 0; c < 8; ++c) {
            const auto bit = static_cast<std::uint8_t>(1u << c);
            for (int k = 0; k < changes; ++k) {
                const int from = half_column_positions[k] + offsets[c];
                int to = from + 1;
                if (c < 5) {
                    if (k % 2)
                        continue;
                    to = k + 1 < changes ? half_column_positions[k + 1] + offsets[c] : sample_buffer_last + 1;
                }
                for (int s = from; s < to; ++s)
                    samples[s] |= bit;
            }
        }
        break;
    }
    case Burst::Mix: {
        // What a bench capture looks like, one kind of signal per channel:
        // 0 a clock toggling every sample, 1 a clock toggling every 2 samples,
        // 2 bit 6 of a counter, 3 UART frames (8N1, 9 samples a bit) in
        // packets of 1..16 bytes with idle gaps, 4 a square wave of 40000
        // samples, 5 PWM with a period of 500 samples and a duty that ramps
        // from 2 % to 98 % and back, 6 a few single pulses of 3 samples,
        // 7 the clock of channel 1 while a packet is sent.
        QRandomGenerator generator(20261215);
        std::vector<std::uint8_t> uart(sample_buffer_size, 0);  // bit 0 the line, bit 1 in a packet
        const int bit_samples = 9;
        int s = 1;
        while (s <= sample_buffer_last) {
            const int idle = 200 + int(generator.bounded(3000));
            for (int i = 0; i < idle && s <= sample_buffer_last; ++i)
                uart[std::size_t(s++)] = 1;
            const int bytes = 1 + int(generator.bounded(16));
            for (int b = 0; b < bytes; ++b) {
                const unsigned value = generator.bounded(256u);
                // Start bit, eight data bits LSB first, stop bit.
                for (int bit = 0; bit < 10; ++bit) {
                    const unsigned level = bit == 0 ? 0u : bit == 9 ? 1u : (value >> (bit - 1)) & 1u;
                    for (int i = 0; i < bit_samples && s <= sample_buffer_last; ++i)
                        uart[std::size_t(s++)] = std::uint8_t(level | 2u);
                }
            }
        }
        const int pulses[] = {1234, 57000, 57010, 150001, 262144, 333333, 399990};
        for (int p = 1; p <= sample_buffer_last; ++p) {
            const int pwm_step = (p / 500) % 98;
            const int duty = 10 + 10 * (pwm_step < 49 ? pwm_step : 97 - pwm_step);
            const unsigned line = uart[std::size_t(p)];
            unsigned v = unsigned(p % 2);
            v |= unsigned((p / 2) % 2) << 1;
            v |= unsigned((p >> 6) & 1) << 2;
            v |= (line & 1u) << 3;
            v |= unsigned((p / 20000) % 2) << 4;
            v |= unsigned(p % 500 < duty) << 5;
            for (const int start : pulses)
                v |= unsigned(p >= start && p < start + 3) << 6;
            v |= ((line >> 1) & unsigned((p / 2) % 2)) << 7;
            samples[p] = std::uint8_t(v);
        }
        break;
    }
    }
}

}  // namespace bursts
