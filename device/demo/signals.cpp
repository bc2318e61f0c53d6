#include "device/demo/demo_analyser.h"

#include <array>

namespace demo {
namespace {

// Time scales are chosen so that a burst of 400,000 samples shows structure
// on most lanes fully zoomed out and on all when zoomed in: a fast clock, a
// counter whose lowest bit has a period of 4,096, a text frame every 16,384
// samples, PWM over 4,096, bursts every 50,000, square wave of 131,072.

constexpr std::uint64_t clock_half_period = 8;

bool clock_level(std::uint64_t s)
{
    return (s / clock_half_period) & 1;
}

// Steps every 128 clock periods, on a falling clock edge.
constexpr std::uint64_t counter_step = 2048;

std::uint8_t counter_bits(std::uint64_t s)
{
    return static_cast<std::uint8_t>((s / counter_step) & 7);
}

constexpr std::array<char, 9> frame_text{'Z', 'e', 'l', 'v', 'o', 'r', 'a', 'n', 't'};
constexpr std::uint64_t uart_bit = 16;           // samples per bit
constexpr std::uint64_t uart_char = 10 * uart_bit;  // start, 8 data (LSB first), stop
constexpr std::uint64_t frame_period = 16384;

bool uart_level(std::uint64_t s)
{
    const std::uint64_t p = s % frame_period;
    if (p >= frame_text.size() * uart_char)
        return true;  // idle
    const auto ch = static_cast<std::uint8_t>(frame_text[p / uart_char]);
    const std::uint64_t bit = (p % uart_char) / uart_bit;
    if (bit == 0)
        return false;
    if (bit == 9)
        return true;
    return (ch >> (bit - 1)) & 1;
}

constexpr std::uint64_t pwm_period = 4096;
constexpr std::uint64_t pwm_steps = 32;  // duty rises over 32 periods, then falls

bool pwm_level(std::uint64_t s)
{
    const std::uint64_t k = (s / pwm_period) % (2 * pwm_steps);
    const std::uint64_t step = k < pwm_steps ? k : 2 * pwm_steps - 1 - k;
    const std::uint64_t high = 128 + step * 120;  // 128 .. 3848 of 4096
    return s % pwm_period < high;
}

constexpr std::uint64_t burst_period = 50000;
constexpr std::uint64_t burst_pulse = 200;  // 100 high, 100 low

bool burst_level(std::uint64_t s)
{
    const std::uint64_t p = s % burst_period;
    const std::uint64_t pulses = 4 + (s / burst_period) % 8;
    return p < pulses * burst_pulse && p % burst_pulse < burst_pulse / 2;
}

bool square_level(std::uint64_t s)
{
    return (s >> 16) & 1;
}

}  // namespace

std::uint8_t signal_byte(std::uint64_t s)
{
    return static_cast<std::uint8_t>(clock_level(s) | counter_bits(s) << 1 | uart_level(s) << 4 | pwm_level(s) << 5
                                     | burst_level(s) << 6 | square_level(s) << 7);
}

}  // namespace demo
