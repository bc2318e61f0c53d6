#pragma once
// A horizontal scroll bar with the classic semantics: the position is clamped
// to [min, max] whatever the page size; with page size p a dragged thumb
// reaches only max - p + 1, arrow and page steps reach max; a notch of the
// mouse wheel is one arrow step in its direction. on_change runs
// synchronously inside every assignment that really changes the position,
// also when a new range forces it inside, and never otherwise.
#include "toolkit/handler.h"
#include "toolkit/wheel_notches.h"

#include <QScrollBar>
#include <optional>

namespace tk {

class ScrollBar : public QScrollBar {
    Q_OBJECT
public:
    ScrollBar(QWidget* parent, int left, int top, int width, int height);

    int min() const { return min_; }
    int max() const { return max_; }
    int position() const { return position_; }
    int page_size() const { return page_size_; }

    void set_min(int value) { set_params(position_, value, max_); }
    void set_max(int value) { set_params(position_, min_, value); }
    void set_position(int value) { set_params(value, min_, max_); }
    void set_params(int position, int min, int max);
    void set_page_size(int value);
    void set_steps(int small_change, int large_change);

    // What the user can do; each runs on_change like an assignment.
    void user_drag(int thumb_position);
    void user_step(QAbstractSlider::SliderAction action);

    Handler on_change;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void sliderChange(SliderChange change) override;

private:
    // What the style's picture of the bar depends on besides size, state and
    // palette (which repaint it on their own).
    struct Look {
        QRect thumb;
        bool at_min = false;
        bool at_max = false;
        bool operator==(const Look&) const = default;
    };
    Look look() const;

    int drag_limit() const;
    void sync_view();
    void on_action(int action);

    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    int page_size_ = 0;
    int small_change_ = 1;
    int large_change_ = 1;
    bool syncing_ = false;
    WheelNotches wheel_notches_;
    std::optional<Look> painted_;
};

}  // namespace tk
