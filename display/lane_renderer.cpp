#include "display/lane_renderer.h"

#include "display/view.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

class LaneColumns {
public:
    explicit LaneColumns(const LaneView& view) : view_(view) {}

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

private:
    LaneView view_;
};

// The levels of one channel, from its level plane.
class Levels {
public:
    Levels(const LevelPlane& plane, std::int32_t last) : plane_(plane), last_(last) {}

    bool at(std::int64_t position) const { return (plane_[position >> 6] >> (position & 63)) & 1u; }

    // Whether a record lies at a position in [from, to): a change of level
    // there, or the closing record at the last sample.
    bool record_in(std::int64_t from, std::int64_t to) const
    {
        if (from <= last_ && last_ < to)
            return true;
        const std::int64_t low = std::max<std::int64_t>(from, 1);
        const std::int64_t high = std::min<std::int64_t>(to - 1, last_);
        return low <= high && !constant(low - 1, high);
    }

private:
    // Whether the levels at positions first..last (inclusive) are all equal.
    bool constant(std::int64_t first, std::int64_t last) const
    {
        const std::uint64_t same = at(first) ? ~std::uint64_t(0) : 0;
        const std::int64_t first_word = first >> 6;
        const std::int64_t last_word = last >> 6;
        for (std::int64_t w = first_word; w <= last_word; ++w) {
            std::uint64_t mask = ~std::uint64_t(0);
            if (w == first_word)
                mask &= ~std::uint64_t(0) << (first & 63);
            if (w == last_word)
                mask &= ~std::uint64_t(0) >> (63 - (last & 63));
            if ((plane_[w] ^ same) & mask)
                return false;
        }
        return true;
    }

    const LevelPlane& plane_;
    std::int32_t last_;
};

void set_pixel(QImage& lane, int x, int y, QRgb color)
{
    if (y >= 0 && y < lane.height())
        reinterpret_cast<QRgb*>(lane.scanLine(y))[x] = color;
}

}  // namespace

void render_lane(QImage& lane, QRgb color, const EdgeRecord* list, std::int32_t count, const LevelPlane& plane,
                 const LaneView& view)
{
    if (count < 1)
        return;
    const LaneColumns columns(view);
    const Levels levels(plane, list[count].Position);
    const std::int32_t first_record = list[1].Position;
    const std::int32_t last_record = list[count].Position;
    const int lead_in_start = lane_x(0, view.view_start, view.samples_per_pixel);
    const int width = lane.width();
    // Column x holds the sample positions [start, end).
    std::int64_t start = columns.first_position_of(0);
    for (int x = 0; x < width; ++x) {
        const std::int64_t end = columns.first_position_of(x + 1);
        if (levels.record_in(start, end)) {
            for (int y = lane_high_y; y <= lane_low_y; ++y)
                set_pixel(lane, x, y, color);
        } else if (start <= first_record) {
            // Before the first record: the low lead-in from sample 0 on.
            if (x >= lead_in_start)
                set_pixel(lane, x, lane_low_y, color);
        } else if (start <= last_record) {
            // Inside the stretch of the last record before this column.
            set_pixel(lane, x, levels.at(start - 1) ? lane_high_y : lane_low_y, color);
        }
        start = end;
    }
}
