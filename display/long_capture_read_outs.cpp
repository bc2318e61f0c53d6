/*
 * Builds the long-capture read-outs: the marker distance in seconds is worked out once and handed
 * to delta_text and frequency_text, and a sample's time is its index divided by the rate.
 */
#include "display/long_capture_read_outs.h"

#include "display/markers.h"

#include <cmath>

namespace {

std::optional<double> seconds_between(const LongMarkers& markers, double rate_hz)
{
    // Either marker unset, or a rate that is zero, negative or NaN, gives nullopt instead of a
    // distance.
    if (!markers.a || !markers.b || !(rate_hz > 0))
        return std::nullopt;
    return std::abs(double(*markers.b - *markers.a)) / rate_hz;
}

}  // namespace

QString long_delta_read_out(const LongMarkers& markers, double rate_hz)
{
    return delta_text(seconds_between(markers, rate_hz));
}

QString long_frequency_read_out(const LongMarkers& markers, double rate_hz)
{
    return frequency_text(seconds_between(markers, rate_hz));
}

QString long_sample_time_read_out(std::int64_t sample, double rate_hz)
{
    return numbered_sample_read_out(sample, double(sample) / rate_hz);
}

QString long_position_read_out(std::int64_t sample, double rate_hz, const std::array<bool, 8>& levels)
{
    return long_sample_time_read_out(sample, rate_hz) + levels_read_out(levels);
}
