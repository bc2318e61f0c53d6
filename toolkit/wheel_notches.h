#pragma once
// Turns wheel events into whole notches. A notch is 120 eighths of a degree;
// high-resolution wheels and touch pads deliver it in finer parts, which are
// kept until they make a notch.
class QWheelEvent;

namespace tk {

class WheelNotches {
public:
    // Whole notches this event completes: positive when turned up or to the
    // left (Qt's angle sign, with natural scrolling undone).
    int take(const QWheelEvent& event);

private:
    int rest_ = 0;  // angle turned towards the next notch
};

}  // namespace tk
