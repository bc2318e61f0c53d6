// 1-Wire link layer: every low pulse on the line is measured from its
// falling to its rising edge. A long one is a reset; the master releases the
// line and a slave that is there pulls it low early in the recovery time
// after (presence). A short one is a time slot: the bit is what the line
// holds at the read point, 1 when the pulse ended before it. After a reset
// eight bits, least significant first, make a byte, the first of them the
// ROM command; the two overdrive commands switch to overdrive speed, a
// reset of normal length back.
#include "decode/capture_bound.h"
#include "decode/protocols.h"

#include "platform/failure.h"

#include <array>
#include <cmath>

namespace decode {

namespace {

// Times in microseconds, normal and overdrive speed.
struct OnewireTimes {
    double read_point;       // a slot whose pulse lasts this long reads 0
    double slot;             // a slot is at least this long
    double longest_slot;     // a longer pulse is no slot
    double reset;            // the shortest reset pulse
    double presence_window;  // a slave answers a reset before this
    double recovery;         // the time after a reset that belongs to it
};

constexpr OnewireTimes normal_times{15, 60, 120, 480, 60, 480};
constexpr OnewireTimes overdrive_times{2, 6, 16, 48, 6, 48};

struct RomCommand {
    std::uint8_t code;
    const char* name;
    bool to_overdrive;
};

constexpr RomCommand rom_commands[] = {
    {0x33, "Read ROM", false},
    {0x55, "Match ROM", false},
    {0xCC, "Skip ROM", false},
    {0xF0, "Search ROM", false},
    {0xEC, "Conditional Search ROM", false},
    {0x3C, "Overdrive Skip ROM", true},
    {0x69, "Overdrive Match ROM", true},
    {0xA5, "Resume", false},
};

class OnewireDecoder final : public Decoder {
public:
    OnewireDecoder(const DecoderSetup& setup, FrameSink& sink)
        : sink_(sink), lane_(setup.lane("owr")), rate_hz_(setup.rate_hz),
          overdrive_(setup.option("overdrive") == QLatin1String("yes"))
    {
        if (!(rate_hz_ > 0))
            throw Failure(QStringLiteral("onewire braucht die Abtastrate der Aufzeichnung"));
    }

    void change(std::int64_t sample, std::uint8_t levels) override
    {
        const bool level = (levels >> lane_) & 1;
        if (!known_) {
            known_ = true;
            level_ = level;
            if (!level)
                fall_ = sample;
            return;
        }
        if (level == level_)
            return;
        level_ = level;
        if (after_reset_) {
            decide_presence_before(sample);
            if (after_reset_) {
                if (!level)
                    fall_ = sample;
                if (!level && !present_) {
                    present_ = true;
                    sink_.frame(presence_frame(true));
                }
                return;  // within the reset's recovery time
            }
        }
        if (!level) {
            fall_ = sample;
            return;
        }
        pulse(fall_, sample);
    }

    void end(std::int64_t samples) override
    {
        decide_presence_before(samples);
        flush_bits();
    }

private:
    const OnewireTimes& times() const { return overdrive_ ? overdrive_times : normal_times; }
    double samples_of(double microseconds) const { return microseconds * rate_hz_ / 1e6; }
    std::int64_t after(std::int64_t sample, double microseconds) const
    {
        return sample + std::int64_t(std::ceil(samples_of(microseconds)));
    }

    Frame frame_at(FrameType type, std::int64_t start, std::int64_t end) const
    {
        Frame frame;
        frame.decoder = "onewire";
        frame.type = type;
        frame.start = start;
        frame.end = end;
        return frame;
    }

    Frame presence_frame(bool present) const
    {
        const double length = present ? times().recovery : times().presence_window;
        Frame frame = frame_at(FrameType::Presence, release_, after(release_, length));
        frame.value.number = present ? 1 : 0;
        frame.value.bits = 1;
        return frame;
    }

    // Ends the reset's recovery time where it is over before `sample`: with
    // no answer in the presence window, the rest of it is free for slots.
    void decide_presence_before(std::int64_t sample)
    {
        if (!after_reset_)
            return;
        if (!present_ && sample >= after(release_, times().presence_window)) {
            sink_.frame(presence_frame(false));
            after_reset_ = false;
        } else if (present_ && sample >= after(release_, times().recovery)) {
            after_reset_ = false;
        }
    }

    void pulse(std::int64_t fall, std::int64_t rise)
    {
        const double low = double(rise - fall);
        if (low >= samples_of(times().reset)) {
            flush_bits();
            if (overdrive_ && low >= samples_of(normal_times.reset))
                overdrive_ = false;
            sink_.frame(frame_at(FrameType::Reset, fall, rise));
            after_reset_ = true;
            present_ = false;
            release_ = rise;
            in_bytes_ = true;
            first_byte_ = true;
            return;
        }
        Frame bit = frame_at(FrameType::Bit, fall, std::max(rise, after(fall, times().slot)));
        bit.value.bits = 1;
        if (low >= samples_of(times().longest_slot)) {
            bit.error = QStringLiteral("Low zu lang für ein Bit, zu kurz für einen Reset");
            flush_bits();
            in_bytes_ = false;  // the bytes are out of step until the next reset
            sink_.frame(bit);
            return;
        }
        bit.value.number = low < samples_of(times().read_point) ? 1 : 0;
        if (!in_bytes_) {
            sink_.frame(bit);
            return;
        }
        bits_[std::size_t(bit_count_++)] = bit;
        if (bit_count_ == 8)
            byte_done();
    }

    // The byte is told before its bits, which start with it.
    void byte_done()
    {
        std::uint8_t value = 0;
        for (int i = 0; i < 8; ++i)
            value |= std::uint8_t(bits_[std::size_t(i)].value.number << i);
        Frame byte = frame_at(FrameType::Byte, bits_[0].start, bits_[7].end);
        byte.value.number = value;
        byte.value.bits = 8;
        bool to_overdrive = false;
        if (first_byte_) {
            first_byte_ = false;
            byte.error = QStringLiteral("Unbekannter ROM-Befehl");
            for (const RomCommand& command : rom_commands) {
                if (command.code == value) {
                    byte.type = FrameType::RomCommand;
                    byte.text = QString::fromLatin1(command.name);
                    byte.error.clear();
                    to_overdrive = command.to_overdrive;
                }
            }
        }
        sink_.frame(byte);
        flush_bits();
        if (to_overdrive)
            overdrive_ = true;
    }

    void flush_bits()
    {
        for (int i = 0; i < bit_count_; ++i)
            sink_.frame(bits_[std::size_t(i)]);
        bit_count_ = 0;
    }

    FrameSink& sink_;
    int lane_;
    double rate_hz_;
    bool overdrive_;

    bool known_ = false;
    bool level_ = true;
    std::int64_t fall_ = 0;
    bool after_reset_ = false;  // in the recovery time after a reset
    bool present_ = false;
    std::int64_t release_ = 0;
    bool in_bytes_ = false;     // bits are counted into bytes (after a reset)
    bool first_byte_ = false;
    std::array<Frame, 8> bits_{};
    int bit_count_ = 0;
};

constexpr RoleRow onewire_roles[] = {{"owr", true}};
constexpr OptionRow onewire_options[] = {
    {"overdrive", "no", "no|yes"},
};

std::unique_ptr<Decoder> make_onewire(const DecoderSetup& setup, FrameSink& sink)
{
    return std::make_unique<CaptureBound<OnewireDecoder>>(setup, sink);
}

}  // namespace

const ProtocolRow onewire_protocol{"onewire", onewire_roles, onewire_options, false, &make_onewire};

}  // namespace decode
