#include "display/lane_renderer.h"

#include "display/view.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

class LaneColumns {
public:
    LaneColumns(const EdgeRecord* list, std::int32_t count, const LaneView& view)
        : list_(list), count_(count), view_(view) {}

    int x_of(std::int32_t k) const { return x_at(list_[k].Position); }

    int x_at(std::int64_t position) const
    {
        return lane_x(static_cast<std::int32_t>(std::clamp<std::int64_t>(position, INT32_MIN, INT32_MAX)),
                      view_.view_start, view_.samples_per_pixel);
    }

    // The smallest sample position whose x is at least column. Positions
    // grow with x, so records can then be compared by position alone.
    std::int64_t first_position_of(int column) const
    {
        double estimate = view_.view_start + (column - 0.5) * view_.samples_per_pixel;
        if (!std::isfinite(estimate))
            estimate = view_.view_start;
        auto position = static_cast<std::int64_t>(std::clamp(std::floor(estimate), -1e9, 1e9)) - 1;
        while (x_at(position) >= column)
            --position;
        while (x_at(position) < column)
            ++position;
        return position;
    }

    // First record k >= from whose x is at least column, or count + 1.
    // Gallops forward: columns are visited left to right.
    std::int32_t first_at_or_after(std::int32_t from, int column) const
    {
        const std::int64_t threshold = first_position_of(column);
        const auto before = [&](std::int32_t k) { return list_[k].Position < threshold; };
        if (from > count_ || !before(from))
            return from;
        std::int32_t low = from;  // before(low)
        std::int32_t step = 1;
        std::int32_t high = from + step;
        while (high <= count_ && before(high)) {
            low = high;
            step *= 2;
            high = from + step;
        }
        high = std::min(high, count_ + 1);
        while (high - low > 1) {
            const std::int32_t mid = low + (high - low) / 2;
            if (before(mid))
                low = mid;
            else
                high = mid;
        }
        return high;
    }

private:
    const EdgeRecord* list_;
    std::int32_t count_;
    LaneView view_;
};

void set_pixel(QImage& lane, int x, int y, QRgb color)
{
    if (y >= 0 && y < lane.height())
        reinterpret_cast<QRgb*>(lane.scanLine(y))[x] = color;
}

}  // namespace

void render_lane(QImage& lane, QRgb color, const EdgeRecord* list, std::int32_t count,
                 const LaneView& view)
{
    if (count < 1)
        return;
    const LaneColumns columns(list, count, view);
    const int lead_in_start = lane_x(0, view.view_start, view.samples_per_pixel);
    const int width = lane.width();
    std::int32_t next = 1;
    for (int x = 0; x < width; ++x) {
        next = columns.first_at_or_after(next, x);
        if (next <= count && columns.x_of(next) == x) {
            for (int y = lane_high_y; y <= lane_low_y; ++y)
                set_pixel(lane, x, y, color);
            continue;
        }
        const std::int32_t before = next - 1;  // last record left of this column
        if (before == 0) {
            if (x >= lead_in_start)
                set_pixel(lane, x, lane_low_y, color);
        } else if (before < count) {
            set_pixel(lane, x, list[before].Level ? lane_high_y : lane_low_y, color);
        }
    }
}
