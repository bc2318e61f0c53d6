#pragma once
// Bursts the lanes are checked and measured with. Each fills sample positions
// 1..512000 of a buffer of 512001 bytes; position 0 stays zero.
#include "display/sample_buffer.h"

#include <QRandomGenerator>
#include <QString>
#include <cstdint>
#include <iterator>

enum class Burst { Toggling, Random, Counter, Sparse, AllLow, AllHigh, ColumnBoundary };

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
    }
}

}  // namespace bursts
