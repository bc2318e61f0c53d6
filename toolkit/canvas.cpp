#include "toolkit/canvas.h"

#include <algorithm>
#include <cstdlib>

namespace tk {

void Canvas::set_pixel(int x, int y, QRgb color)
{
    if (x >= 0 && y >= 0 && x < image_.width() && y < image_.height())
        reinterpret_cast<QRgb*>(image_.scanLine(y))[x] = color;
}

void Canvas::changed()
{
    if (on_change)
        on_change();
}

void Canvas::horizontal_run(int y, int x_from, int x_to, QRgb color)
{
    if (y < 0 || y >= image_.height())
        return;
    const int from = std::max(x_from, 0);
    const int to = std::min(x_to, image_.width());
    if (from >= to)
        return;
    QRgb* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
    std::fill(row + from, row + to, color);
}

void Canvas::vertical_run(int x, int y_from, int y_to, QRgb color)
{
    if (x < 0 || x >= image_.width())
        return;
    const int from = std::max(y_from, 0);
    const int to = std::min(y_to, image_.height());
    for (int y = from; y < to; ++y)
        reinterpret_cast<QRgb*>(image_.scanLine(y))[x] = color;
}

void Canvas::MoveTo(int x, int y)
{
    pen_x_ = x;
    pen_y_ = y;
}

void Canvas::LineTo(int x, int y)
{
    if (y == pen_y_) {
        // Leftwards the end pixel is the left one, so the run starts after it.
        if (x >= pen_x_)
            horizontal_run(y, pen_x_, x, pen_);
        else
            horizontal_run(y, x + 1, pen_x_ + 1, pen_);
    } else if (x == pen_x_) {
        if (y >= pen_y_)
            vertical_run(x, pen_y_, y, pen_);
        else
            vertical_run(x, y + 1, pen_y_ + 1, pen_);
    } else {
        // Bresenham for the rare slanted line; the end pixel stays unset.
        int cx = pen_x_, cy = pen_y_;
        const int dx = std::abs(x - cx), sx = cx < x ? 1 : -1;
        const int dy = -std::abs(y - cy), sy = cy < y ? 1 : -1;
        int err = dx + dy;
        while (cx != x || cy != y) {
            set_pixel(cx, cy, pen_);
            const int e2 = 2 * err;
            if (e2 >= dy) { err += dy; cx += sx; }
            if (e2 <= dx) { err += dx; cy += sy; }
        }
    }
    pen_x_ = x;
    pen_y_ = y;
    changed();
}

void Canvas::Rectangle(int x1, int y1, int x2, int y2)
{
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    if (x2 - x1 < 1 || y2 - y1 < 1)
        return;
    if (brush_solid_) {
        for (int y = y1 + 1; y < y2 - 1; ++y)
            horizontal_run(y, x1 + 1, x2 - 1, brush_);
    }
    horizontal_run(y1, x1, x2, pen_);
    horizontal_run(y2 - 1, x1, x2, pen_);
    vertical_run(x1, y1, y2, pen_);
    vertical_run(x2 - 1, y1, y2, pen_);
    changed();
}

}  // namespace tk
