#pragma once
// The lane drawing done the literal way: every record of an edge list drawn
// as its own one-pixel lines through the canvas, whatever part is visible.
// It is slow (two lines per record) and serves as the picture the per-column
// renderer must reproduce exactly.
#include "display/edge_lists.h"
#include "toolkit/canvas.h"

#include <QColor>
#include <cmath>
#include <cstdint>

namespace reference_lane {

inline constexpr int low_y = 25;
inline constexpr int high_y = 6;
inline constexpr int stroke_end_y = 5;

// Nearest column, halves to the even neighbour (the default rounding mode).
inline int x_of(std::int32_t position, std::int32_t view_start, double samples_per_pixel)
{
    return static_cast<int>(std::nearbyint((static_cast<double>(position) - view_start) / samples_per_pixel));
}

// list is 1-based with count used slots.
inline void draw(tk::Canvas& canvas, const QColor& colour, const EdgeRecord* list, std::int32_t count,
                 std::int32_t view_start, double samples_per_pixel)
{
    const auto x = [&](std::int32_t position) { return x_of(position, view_start, samples_per_pixel); };
    const auto line = [&](int x1, int y1, int x2, int y2) {
        canvas.set_pen_color(colour);
        canvas.MoveTo(x1, y1);
        canvas.LineTo(x2, y2);
    };
    const auto stroke = [&](std::int32_t position) {
        line(x(position), low_y, x(position), stroke_end_y);
    };

    line(x(0), low_y, x(list[1].Position), low_y);
    stroke(list[1].Position);
    for (std::int32_t k = 1; k <= count - 1; ++k) {
        stroke(list[k + 1].Position);
        const int y = list[k].Level ? high_y : low_y;
        line(x(list[k].Position), y, x(list[k + 1].Position), y);
    }
}

}  // namespace reference_lane
