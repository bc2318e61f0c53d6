/*
 * Wraps a QTimer that starts in the constructor and runs on_timer through run_handler on each
 * timeout.
 */
#include "toolkit/timer.h"

namespace tk {

Timer::Timer(QObject* parent, int interval_ms) : QObject(parent)
{
    timer_.setInterval(interval_ms);
    connect(&timer_, &QTimer::timeout, this, [this] { run_handler(on_timer); });
    timer_.start();
}

void Timer::set_enabled(bool enabled)
{
    if (enabled)
        timer_.start();
    else
        timer_.stop();
}

}  // namespace tk
