#pragma once
// Frames as lines of text, the same wherever they are written (the command
// line's output, a file the window exports): CSV rows, JSON lines and the
// German text lines a terminal shows. Times are the start's and the length's
// at the capture's rate, as exact decimals to the nanosecond.
#include "decode/frame.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace decode {

enum class FrameLines { Text, Csv, Jsonl };

// The capture's rate, and what its times need for formatting, worked out
// once for all the lines.
class SampleClock {
public:
    explicit SampleClock(double rate_hz);
    double rate_hz() const { return rate_hz_; }
    // The whole nanoseconds of `samples`, rounded half up, in integers
    // where the rate is whole Hz and the count not too large for them;
    // nullopt otherwise.
    // (Here, so that the optional dissolves where it is used.)
    std::optional<std::uint64_t> integer_nanoseconds(std::int64_t samples) const
    {
        // In integers the rounded quotient is the same as the long double's:
        // its 64 bits hold 2·samples·10^9 exactly up to this limit, and its
        // error is below a quarter of the least distance of such a quotient
        // from a half.
        constexpr std::int64_t most_samples = (std::int64_t(1) << 61) / 1'000'000'000;
        if (whole_hz_ == 0 || samples < 0 || samples > most_samples)
            return std::nullopt;
        if (nanoseconds_per_sample_ != 0)
            return std::uint64_t(samples) * nanoseconds_per_sample_;
        return (2 * std::uint64_t(samples) * 1'000'000'000u + whole_hz_) / (2 * whole_hz_);
    }

private:
    double rate_hz_;
    std::uint64_t whole_hz_ = 0;                // 0: the rate has a fraction
    std::uint64_t nanoseconds_per_sample_ = 0;  // 0: the rate does not divide 10^9
};

// The line before the first frame: the CSV header, the text's column
// heads; nothing for JSON lines.
QByteArray frame_lines_header(FrameLines kind);
// One frame, with its line break.
QByteArray frame_line(FrameLines kind, const Frame& frame, double rate_hz);
// The same, appended to `out` (a writer's buffer: no line of its own).
void append_frame_line(QByteArray& out, FrameLines kind, const Frame& frame, const SampleClock& clock);
// The text or CSV line written at `at`, which has frame_line_room(frame)
// bytes of room (a writer's own memory, no call per line to grow it); gives
// the line's end.
char* write_frame_line(char* at, FrameLines kind, const Frame& frame, const SampleClock& clock);
qsizetype frame_line_room(const Frame& frame);
void append_frame_line(QByteArray& out, FrameLines kind, const Frame& frame, double rate_hz);

}  // namespace decode
