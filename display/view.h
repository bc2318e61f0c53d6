#pragma once
// The view onto the burst: WindowWidth samples from ViewStart, scaled to the
// lane width.
#include <cstdint>

inline constexpr int lane_width = 467;
// Lanes are 30 pixels high; the last one, at the window's bottom edge, 28.
inline constexpr int lane_height(int channel)
{
    return channel == 7 ? 28 : 30;
}
inline constexpr int lane_low_y = 25;
inline constexpr int lane_high_y = 6;
inline constexpr int lane_stroke_top_y = 5;  // edge strokes run from y 25 towards here

extern std::int32_t ViewStart;
extern std::int32_t WindowWidth;
extern double SamplesPerPixel;
extern std::int32_t ViewEnd;

// 50 * (N / 50)^(zoom / 100), rounded half to even: 50 samples at zoom 0,
// N samples at zoom 100.
std::int32_t window_width_for_zoom(std::int32_t sample_count, int zoom);

// The lane column of a sample position, rounded half to even.
int lane_x(std::int32_t position, std::int32_t view_start, double samples_per_pixel);
