/*
 * Paints one lane's columns into its image, row by row from lane_high_y down to the low row,
 * touching only the pixels a column's state draws.
 */
#include "display/long_lane_picture.h"

#include "display/view.h"

#include <algorithm>

void render_long_lane(QImage& lane, QRgb color, const ColumnShows* shows, int width)
{
    width = std::min(width, lane.width());
    // The low row is clipped to the image height, so a short image still gets a bottom line.
    const int low = std::min(lane_low_y, lane.height() - 1);
    for (int y = lane_high_y; y <= low; ++y) {
        auto* row = reinterpret_cast<QRgb*>(lane.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const ColumnShows shown = shows[x];
            const bool drawn = shown == ColumnShows::change || (shown == ColumnShows::high && y == lane_high_y) ||
                               (shown == ColumnShows::low && y == low);
            if (drawn)
                row[x] = color;
        }
    }
}
