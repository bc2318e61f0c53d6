#pragma once
// Draws one channel's edge list into a lane's pixels through the view.
//
// The picture is that of drawing every record as two one-pixel lines (a
// level stretch up to the next record, end pixel excluded, and an edge stroke
// from y 25 up to y 6) but it is computed per pixel column: a column holding a
// record's x gets the full stroke, any other column lies inside exactly one
// stretch and gets that stretch's level. The cost follows the lane width,
// not the number of edges.
#include "display/edge_lists.h"

#include <QImage>

struct LaneView {
    std::int32_t view_start = 0;
    double samples_per_pixel = 1.0;
};

// list is 1-based with count used slots; plane holds the levels of the burst
// the list was built from. Pixels not drawn are left alone.
void render_lane(QImage& lane, QRgb color, const EdgeRecord* list, std::int32_t count, const LevelPlane& plane,
                 const LaneView& view);
