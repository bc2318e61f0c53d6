/*
 * Canvas draws into a 32-bit image, writing QRgb values straight into scanlines. draw_later queues
 * an operation together with a copy of the current tools. flush replays the queue in order before
 * any direct drawing or image access, so queued work always lands underneath immediate drawing.
 * Every drawing call clips to the image bounds.
 */
#include "toolkit/canvas.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace tk {

void Canvas::set_pixel(int x, int y, QRgb color)
{
    // Coordinates outside the image are dropped silently.
    if (x >= 0 && y >= 0 && x < image_.width() && y < image_.height())
        reinterpret_cast<QRgb*>(image_.scanLine(y))[x] = color;
}

void Canvas::changed()
{
    // Queued work runs while the surface is read or shown: it changes
    // nothing the viewer has not asked for yet.
    if (on_change && !flushing_)
        on_change();
}

void Canvas::draw_later(Operation operation)
{
    // The tools are copied now, so a later MoveTo or pen change does not alter how this operation
    // draws.
    queued_.push_back({std::move(operation), tools_});
    changed();
}

void Canvas::repaint_all_later(Operation operation)
{
    // Pending operations are discarded, since this one redraws the whole surface.
    queued_.clear();
    draw_later(std::move(operation));
}

void Canvas::flush()
{
    if (queued_.empty() || flushing_)
        return;
    // Swapping first means anything an operation queues during replay waits in the emptied queue
    // for the next flush.
    std::vector<Queued> queued;
    queued.swap(queued_);
    const Tools current = tools_;
    // This flag makes nested flush calls from replayed drawing return at once.
    flushing_ = true;
    for (Queued& item : queued) {
        tools_ = item.tools;
        item.operation(*this);
    }
    flushing_ = false;
    tools_ = current;
}

QImage& Canvas::image()
{
    flush();
    return image_;
}

void Canvas::horizontal_run(int y, int x_from, int x_to, QRgb color)
{
    flush();
    if (y < 0 || y >= image_.height())
        return;
    // Runs are half-open: with x_from -3, x_to 5 and width 4, columns 0 to 3 are filled.
    const int from = std::max(x_from, 0);
    const int to = std::min(x_to, image_.width());
    if (from >= to)
        return;
    QRgb* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
    std::fill(row + from, row + to, color);
}

void Canvas::vertical_run(int x, int y_from, int y_to, QRgb color)
{
    flush();
    if (x < 0 || x >= image_.width())
        return;
    const int from = std::max(y_from, 0);
    const int to = std::min(y_to, image_.height());
    for (int y = from; y < to; ++y)
        reinterpret_cast<QRgb*>(image_.scanLine(y))[x] = color;
}

void Canvas::MoveTo(int x, int y)
{
    tools_.pen_x = x;
    tools_.pen_y = y;
}

void Canvas::LineTo(int x, int y)
{
    flush();
    if (y == tools_.pen_y) {
        // Leftwards the end pixel is the left one, so the run starts after it.
        if (x >= tools_.pen_x)
            horizontal_run(y, tools_.pen_x, x, tools_.pen);
        else
            horizontal_run(y, x + 1, tools_.pen_x + 1, tools_.pen);
    } else if (x == tools_.pen_x) {
        // Upwards mirrors the horizontal case: with pen_y 5 and y 2, rows 3 to 5 are drawn.
        if (y >= tools_.pen_y)
            vertical_run(x, tools_.pen_y, y, tools_.pen);
        else
            vertical_run(x, y + 1, tools_.pen_y + 1, tools_.pen);
    } else {
        // Bresenham for the rare slanted line; the end pixel stays unset.
        int cx = tools_.pen_x, cy = tools_.pen_y;
        const int dx = std::abs(x - cx), sx = cx < x ? 1 : -1;
        const int dy = -std::abs(y - cy), sy = cy < y ? 1 : -1;
        int err = dx + dy;
        while (cx != x || cy != y) {
            set_pixel(cx, cy, tools_.pen);
            const int e2 = 2 * err;
            if (e2 >= dy) { err += dy; cx += sx; }
            if (e2 <= dx) { err += dx; cy += sy; }
        }
    }
    // The pen moves to the target even when the line was clipped.
    tools_.pen_x = x;
    tools_.pen_y = y;
    changed();
}

void Canvas::Rectangle(int x1, int y1, int x2, int y2)
{
    flush();
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    // Corners are exclusive: x1 2 and x2 6 outline columns 2 and 5.
    if (x2 - x1 < 1 || y2 - y1 < 1)
        return;
    // The fill goes first, so the pen outline drawn after it covers the edges.
    if (tools_.brush_solid) {
        for (int y = y1 + 1; y < y2 - 1; ++y)
            horizontal_run(y, x1 + 1, x2 - 1, tools_.brush);
    }
    horizontal_run(y1, x1, x2, tools_.pen);
    horizontal_run(y2 - 1, x1, x2, tools_.pen);
    vertical_run(x1, y1, y2, tools_.pen);
    vertical_run(x2 - 1, y1, y2, tools_.pen);
    changed();
}

}  // namespace tk
