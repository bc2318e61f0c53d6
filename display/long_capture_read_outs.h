#pragma once
// The long-capture window's read-outs, worded as the main window's: the two
// markers' "Delta ms:" and "Freq. Hz:", and a sample's read-out with its
// time and the eight levels. Samples count from 0 here, as in the file, so
// sample 0 is at time 0.
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

struct LongMarkers {
    std::optional<std::int64_t> a;
    std::optional<std::int64_t> b;
    bool operator==(const LongMarkers&) const = default;
};

QString long_delta_read_out(const LongMarkers& markers, double rate_hz);
QString long_frequency_read_out(const LongMarkers& markers, double rate_hz);
// "Sample P | T ms"
QString long_sample_time_read_out(std::int64_t sample, double rate_hz);
// "Sample P | T ms | Kanal 1-8: l l l l l l l l"
QString long_position_read_out(std::int64_t sample, double rate_hz, const std::array<bool, 8>& levels);
