#include "display/lane_renderer.h"

#include "display/view.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

int x_at(const LaneView& view, std::int64_t position)
{
    return lane_x(static_cast<std::int32_t>(std::clamp<std::int64_t>(position, INT32_MIN, INT32_MAX)),
                  view.view_start, view.samples_per_pixel);
}

// The smallest sample position whose x is at least column. Positions grow
// with x, so records can then be compared by position alone.
std::int64_t first_position_of(const LaneView& view, int column)
{
    double estimate = view.view_start + (column - 0.5) * view.samples_per_pixel;
    if (!std::isfinite(estimate))
        estimate = view.view_start;
    auto position = static_cast<std::int64_t>(std::clamp(std::floor(estimate), -1e9, 1e9)) - 1;
    while (x_at(view, position) >= column)
        --position;
    while (x_at(view, position) < column)
        ++position;
    return position;
}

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
    // A busy stretch differs in its first word already; a quiet one is read
    // whole, without a branch per word.
    bool constant(std::int64_t first, std::int64_t last) const
    {
        const std::uint64_t same = at(first) ? ~std::uint64_t(0) : 0;
        const std::int64_t first_word = first >> 6;
        const std::int64_t last_word = last >> 6;
        const std::uint64_t from_first = ~std::uint64_t(0) << (first & 63);
        const std::uint64_t up_to_last = ~std::uint64_t(0) >> (63 - (last & 63));
        if (first_word == last_word)
            return ((plane_[first_word] ^ same) & from_first & up_to_last) == 0;
        if ((plane_[first_word] ^ same) & from_first)
            return false;
        std::uint64_t differing = (plane_[last_word] ^ same) & up_to_last;
        for (std::int64_t w = first_word + 1; w < last_word; ++w)
            differing |= plane_[w] ^ same;
        return differing == 0;
    }

    const LevelPlane& plane_;
    std::int32_t last_;
};

// What a column shows, as the rows it sets: the high row, the low row, or
// the stroke between and including them.
enum ColumnRows : std::uint8_t { nothing = 0, high_row = 1, low_row = 2, stroke_rows = 1 | 2 | 4 };

std::uint8_t rows_of_column(const Levels& levels, const LaneColumns& columns, int x, std::int32_t first_record,
                            std::int32_t last_record)
{
    const std::int64_t start = columns.start(x);
    if (levels.record_in(start, columns.start(x + 1)))
        return stroke_rows;
    if (start <= first_record)  // before the first record: the low lead-in from sample 0 on
        return x >= columns.x_of_sample_0() ? low_row : nothing;
    if (start <= last_record)  // inside the stretch of the last record before this column
        return levels.at(start - 1) ? high_row : low_row;
    return nothing;
}

// The row mask that sets a pixel in row y.
std::uint8_t mask_of_row(int y)
{
    if (y == lane_high_y)
        return high_row;
    if (y == lane_low_y)
        return low_row;
    return 4;
}

}  // namespace

LaneColumns::LaneColumns(const LaneView& view, int width)
    : view_(view), starts_(static_cast<std::size_t>(std::max(width, 0)) + 1), x_of_sample_0_(x_at(view, 0))
{
    for (int x = 0; x <= width; ++x)
        starts_[static_cast<std::size_t>(x)] = first_position_of(view, x);
}

void render_lane(QImage& lane, QRgb color, const EdgeRecord* list, std::int32_t count, const LevelPlane& plane,
                 const LaneColumns& columns)
{
    if (count < 1)
        return;
    const Levels levels(plane, list[count].Position);
    const int width = std::min(lane.width(), columns.width());
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
        rows[static_cast<std::size_t>(x)] = rows_of_column(levels, columns, x, list[1].Position, list[count].Position);

    // Row by row over the whole width: the same work for any number of edges.
    uchar* bits = lane.bits();
    const qsizetype stride = lane.bytesPerLine();
    for (int y = std::max(lane_high_y, 0); y <= std::min(lane_low_y, lane.height() - 1); ++y) {
        auto* row = reinterpret_cast<QRgb*>(bits + y * stride);
        const std::uint8_t mask = mask_of_row(y);
        for (int x = 0; x < width; ++x)
            row[x] = (rows[static_cast<std::size_t>(x)] & mask) ? color : row[x];
    }
}

void render_lane(QImage& lane, QRgb color, const EdgeRecord* list, std::int32_t count, const LevelPlane& plane,
                 const LaneView& view)
{
    render_lane(lane, color, list, count, plane, LaneColumns(view, lane.width()));
}
