#pragma once
// Draws one channel's edge list into a lane's pixels through the view.
//
// The picture is that of drawing every record as two one-pixel lines (a
// level stretch up to the next record, end pixel excluded, and an edge stroke
// from y 25 up to y 6) but it is computed per pixel column: a column holding a
// record's x gets the full stroke, any other column lies inside exactly one
// stretch and gets that stretch's level. What a column shows comes from the
// channel's level plane, and the pixels are written row by row over the whole
// lane width, so the cost follows the lane's size, not the number of edges.
#include "display/edge_lists.h"

#include <QImage>
#include <vector>

struct LaneView {
    std::int32_t view_start = 0;
    double samples_per_pixel = 1.0;
};

// The sample positions of a view's pixel columns: column x holds positions
// [start(x), start(x + 1)). The same for every lane, so found once per view.
class LaneColumns {
public:
    LaneColumns(const LaneView& view, int width);

    const LaneView& view() const { return view_; }
    int width() const { return static_cast<int>(starts_.size()) - 1; }
    std::int64_t start(int column) const { return starts_[static_cast<std::size_t>(column)]; }
    int x_of_sample_0() const { return x_of_sample_0_; }  // where the low lead-in begins

private:
    LaneView view_;
    std::vector<std::int64_t> starts_;
    int x_of_sample_0_ = 0;
};

// list is 1-based with count used slots; plane holds the levels of the burst
// the list was built from. Pixels not drawn are left alone. The columns must
// be as wide as the lane.
void render_lane(QImage& lane, QRgb color, const EdgeRecord* list, std::int32_t count, const LevelPlane& plane,
                 const LaneColumns& columns);
void render_lane(QImage& lane, QRgb color, const EdgeRecord* list, std::int32_t count, const LevelPlane& plane,
                 const LaneView& view);
