#pragma once
// The millisecond tick count, behind an interface so tests can set the time.
#include <cstdint>

class TickClock {
public:
    virtual ~TickClock() = default;
    virtual std::uint32_t tick_count() = 0;  // wraps like a 32-bit counter
};

// The clock in use: a monotonic millisecond clock unless replaced.
TickClock& tick_clock();
TickClock* set_tick_clock(TickClock* clock);  // returns the previous one
