/*
 * Supplies the millisecond tick count through a file-level pointer that starts at a steady-clock
 * implementation; set_tick_clock swaps it, and a null pointer restores the default.
 */
#include "platform/tick_clock.h"

#include <chrono>

namespace {

class MonotonicClock final : public TickClock {
public:
    std::uint32_t tick_count() override
    {
        using namespace std::chrono;
        const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        // Only the low 32 bits are kept, so the count wraps after 2^32 ms, about 49.7 days.
        return static_cast<std::uint32_t>(ms);
    }
};

MonotonicClock monotonic_clock;
TickClock* current_clock = &monotonic_clock;

}  // namespace

TickClock& tick_clock()
{
    return *current_clock;
}

TickClock* set_tick_clock(TickClock* clock)
{
    TickClock* previous = current_clock;
    current_clock = clock ? clock : &monotonic_clock;
    return previous;
}
