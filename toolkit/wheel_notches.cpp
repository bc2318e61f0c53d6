#include "toolkit/wheel_notches.h"

#include <QWheelEvent>

namespace tk {

int WheelNotches::take(const QWheelEvent& event)
{
    const QPoint angle = event.angleDelta();
    int turn = angle.y() != 0 ? angle.y() : angle.x();
    if (event.inverted())
        turn = -turn;
    if ((turn > 0 && rest_ < 0) || (turn < 0 && rest_ > 0))
        rest_ = 0;  // turned the other way: the part of a notch is dropped
    rest_ += turn;
    const int notches = rest_ / 120;
    rest_ -= notches * 120;
    return notches;
}

}  // namespace tk
