#pragma once
// Two markers on sample positions of the burst, for measuring: the time
// between them and its reciprocal, and the read-out of a single position
// (its time from the burst's start and the eight levels there).
#include "display/edge_lists.h"
#include "platform/analyser_burst.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

struct Markers {
    std::optional<std::int32_t> a;
    std::optional<std::int32_t> b;

    bool operator==(const Markers&) const = default;
};

// The sample position nearest to lane column x in the view, kept within
// 1..last (the burst's last sample).
std::int32_t sample_at_column(double x, std::int32_t view_start, double samples_per_pixel, std::int32_t last);

// The time from a to b in seconds (never negative); nothing unless both are set.
std::optional<double> marker_seconds(const Markers& markers, double rate_hz);

// "Delta ms:" and "Freq. Hz:", each followed by its value when both markers
// are set (numbers written the German way); the bare captions otherwise. A
// delta of 0 has no frequency.
QString delta_read_out(const Markers& markers, double rate_hz);
QString frequency_read_out(const Markers& markers, double rate_hz);
// The same for a time between two markers of any kind (none: the captions).
QString delta_text(std::optional<double> seconds);
QString frequency_text(std::optional<double> seconds);
// A number the German way, with this many decimals.
QString german_number(double value, int decimals);

// A channel's level at a position of the burst its plane was built from.
bool level_at(const LevelPlane& plane, std::int32_t position);

// "Sample P | T ms | Kanal 1-8: l l l l l l l l", the time of sample 1 being 0.
QString position_read_out(std::int32_t position, double rate_hz, const LevelPlane* planes);
// "Sample P | T ms" alone.
QString sample_time_read_out(std::int32_t position, double rate_hz);
// The read-outs' parts, for the burst's positions and a long capture's
// samples alike: "Sample N | T ms" for a sample so numbered at `seconds`
// from the capture's start, and " | Kanal 1-8: l l l l l l l l".
QString numbered_sample_read_out(std::int64_t number, double seconds);
QString levels_read_out(const std::array<bool, 8>& levels);
// What the read-out line says while the mouse is elsewhere.
QString rate_read_out(double rate_hz);
