#pragma once
// The demo analyser: a simulated analyser behind the FT_* calls, for trying the
// program without hardware. It behaves like the analyser's firmware on a
// 3,000,000 baud 8O1 line: after open it streams one sample byte per line slot
// (11 bits, 272,727 bytes per second); the trigger command 0x41, edge, channel
// stops the stream until that edge occurs on that channel and streams from it.
#include "device/ftd2xx/backend.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace demo {

inline constexpr char description[] = "Zelvorant Demo-Analysator";
inline constexpr std::uint64_t line_baud = 3'000'000;
inline constexpr std::uint64_t line_bits_per_byte = 11;  // start, 8 data, parity, stop
// The host's receive queue holds this much; bytes that arrive beyond it are
// lost, as with a real bridge whose host does not read. A whole capture fits.
inline constexpr std::size_t receive_queue_capacity = 512 * 1024;

// The sample byte at a position of the demo signals (bit i = channel i):
// bit 0 a clock, bits 1-3 a slower counter, bit 4 serial frames (8N1, 16
// samples a bit) repeating "Zelvorant", bit 5 PWM with slowly changing duty,
// bit 6 bursts of pulses, bit 7 a slow square wave. Every bit has both edges at least once in
// any 131,072 positions.
std::uint8_t signal_byte(std::uint64_t position);

// The serial number of demo device i (0-based): "ZV" and six digits from 1 on.
QByteArray serial_number(int index);
// Device i streams the signals from position i * device_signal_spacing on,
// counted from its open, so two devices differ.
inline constexpr std::uint64_t device_signal_spacing = 123457;

// Time as the demo devices see it; tests replace it to run paced devices
// without waiting.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::nanoseconds now() = 0;  // monotonic
    virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};
std::shared_ptr<Clock> system_clock();

// A backend with `count` demo devices. Paced devices deliver bytes at the
// line rate; unpaced ones answer every read at once with the next bytes.
std::shared_ptr<ftd2xx::Backend> make_backend(int count, bool paced, std::shared_ptr<Clock> clock = system_clock());

}  // namespace demo
