#include "display/view.h"

#include <cfenv>
#include <climits>
#include <cmath>

std::int32_t ViewStart = 0;
std::int32_t WindowWidth = 0;
double SamplesPerPixel = 0.0;
std::int32_t ViewEnd = 0;

namespace {

// nearbyint rounds half to even in the default rounding mode; the clamp keeps
// the conversion defined for views far off the burst.
int round_half_even(double value)
{
    if (std::isnan(value))
        return 0;
    const double rounded = std::nearbyint(value);
    if (rounded >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (rounded <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(rounded);
}

}  // namespace

std::int32_t window_width_for_zoom(std::int32_t sample_count, int zoom)
{
    const double exponent_step = std::log(sample_count / 50.0) / 100.0;
    return round_half_even(std::exp(zoom * exponent_step) * 50.0);
}

int lane_x(std::int32_t position, std::int32_t view_start, double samples_per_pixel)
{
    return round_half_even((static_cast<double>(position) - view_start) / samples_per_pixel);
}
