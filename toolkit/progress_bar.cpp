/*
 * A QProgressBar whose min, max and position are held here and kept ordered, min ≤ position ≤ max,
 * then copied to the widget by sync_view after every change.
 */
#include "toolkit/progress_bar.h"

#include <algorithm>

namespace tk {

ProgressBar::ProgressBar(QWidget* parent, int left, int top, int width, int height)
    : QProgressBar(parent)
{
    setGeometry(left, top, width, height);
    setTextVisible(false);
    sync_view();
}

void ProgressBar::set_min(int value)
{
    min_ = value;
    // A min above max drags max along: with max 100, set_min(150) gives range 150..150 and
    // position 150.
    max_ = std::max(max_, min_);
    position_ = std::clamp(position_, min_, max_);
    sync_view();
}

void ProgressBar::set_max(int value)
{
    max_ = value;
    // Likewise a max below min lowers min, and the position follows into the new range.
    min_ = std::min(min_, max_);
    position_ = std::clamp(position_, min_, max_);
    sync_view();
}

void ProgressBar::set_position(int value)
{
    position_ = std::clamp(value, min_, max_);
    sync_view();
}

void ProgressBar::sync_view()
{
    setRange(min_, max_);
    setValue(position_);
}

}  // namespace tk
