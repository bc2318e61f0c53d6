#include "toolkit/scroll_bar.h"

#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

namespace tk {

ScrollBar::ScrollBar(QWidget* parent, int left, int top, int width, int height)
    : QScrollBar(Qt::Horizontal, parent)
{
    setGeometry(left, top, width, height);
    // Qt's scroll bars step against the arrow keys; a focused bar here steps
    // with them: Right and End forward, Left and Home back.
    setInvertedControls(false);
    sync_view();
    connect(this, &QAbstractSlider::actionTriggered, this, &ScrollBar::on_action);
}

void ScrollBar::set_params(int position, int min, int max)
{
    if (max < min)
        max = min;
    min_ = min;
    max_ = max;
    const int clamped = std::clamp(position, min_, max_);
    const bool changed = clamped != position_;
    position_ = clamped;
    sync_view();
    if (changed && on_change)
        on_change();
}

void ScrollBar::set_page_size(int value)
{
    page_size_ = std::max(0, value);
    sync_view();
}

void ScrollBar::set_steps(int small_change, int large_change)
{
    small_change_ = small_change;
    large_change_ = large_change;
}

int ScrollBar::drag_limit() const
{
    return page_size_ > 0 ? std::max(min_, max_ - page_size_ + 1) : max_;
}

void ScrollBar::user_drag(int thumb_position)
{
    set_position(std::clamp(thumb_position, min_, drag_limit()));
}

void ScrollBar::user_step(QAbstractSlider::SliderAction action)
{
    switch (action) {
    case SliderSingleStepAdd: set_position(position_ + small_change_); break;
    case SliderSingleStepSub: set_position(position_ - small_change_); break;
    case SliderPageStepAdd: set_position(position_ + large_change_); break;
    case SliderPageStepSub: set_position(position_ - large_change_); break;
    case SliderToMinimum: set_position(min_); break;
    case SliderToMaximum: set_position(max_); break;
    default: break;
    }
}

// The Qt widget only mirrors the model: its range ends at the drag limit, so
// a thumb at the far right stands for every position from there to max. Its
// page step sizes the thumb only (page steps are the model's): page size 0
// gives the style's smallest thumb, however short the range.
void ScrollBar::sync_view()
{
    syncing_ = true;
    const QSignalBlocker blocker(this);
    setRange(min_, drag_limit());
    setPageStep(page_size_);
    setSingleStep(std::max(1, small_change_));
    setValue(std::min(position_, drag_limit()));
    syncing_ = false;
}

// Qt turns a wheel notch into several lines and moves the thumb as a drag
// would, so the drag limit held the wheel back. Here every notch (120, also
// when it comes in finer parts) is one arrow step: turning down or to the
// right steps forward, as Qt's own bars do.
void ScrollBar::wheelEvent(QWheelEvent* event)
{
    event->accept();
    const int notches = wheel_notches_.take(*event);
    if (notches == 0)
        return;
    run_handler([&] {
        for (int i = 0; i < std::abs(notches); ++i)
            user_step(notches > 0 ? SliderSingleStepSub : SliderSingleStepAdd);
    });
}

ScrollBar::Look ScrollBar::look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            value() == minimum(), value() == maximum()};
}

void ScrollBar::paintEvent(QPaintEvent* event)
{
    painted_ = look();
    QScrollBar::paintEvent(event);
}

// A zoom change gives the position bar a new range, which mostly leaves its
// thumb where it was; the style's drawing of a bar costs more than the lanes,
// so a change that alters no pixel repaints nothing.
void ScrollBar::sliderChange(SliderChange change)
{
    if ((change == SliderRangeChange || change == SliderStepsChange) && painted_ && *painted_ == look())
        return;
    QScrollBar::sliderChange(change);
}

void ScrollBar::on_action(int action)
{
    if (syncing_)
        return;
    const int dragged = sliderPosition();
    run_handler([&] {
        if (action == SliderMove)
            user_drag(dragged);
        else
            user_step(static_cast<SliderAction>(action));
    });
    // Qt applies its own idea of the action after this signal; overrule it.
    setSliderPosition(std::min(position_, drag_limit()));
}

}  // namespace tk
