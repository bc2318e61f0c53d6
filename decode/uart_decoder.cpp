// UART: one start bit (low), 5 to 9 data bits, an optional parity bit, stop
// bits (high), each line (rx, tx) on a lane of its own. Every bit is read at
// its middle, counted from the start bit's falling edge; between edges the
// level is known, so no sample is visited.
#include "decode/protocols.h"

#include "platform/failure.h"

#include <cmath>
#include <optional>
#include <vector>

namespace decode {

namespace {

enum class Parity { None, Odd, Even, Zero, One, Ignore };

struct UartOptions {
    double samples_per_bit = 0;
    int data_bits = 8;
    Parity parity = Parity::None;
    double stop_bits = 1;
    bool msb_first = false;
};

class UartLine {
public:
    UartLine(const UartOptions& options, int lane, bool inverted, const char* role, FrameSink& sink)
        : options_(options), lane_(lane), inverted_(inverted), role_(role), sink_(sink)
    {
    }

    void change(std::int64_t sample, std::uint8_t levels)
    {
        read_bits_before(sample);
        const bool level = bool((levels >> lane_) & 1) != inverted_;
        if (!known_) {
            known_ = true;
            level_ = level;
            return;
        }
        if (level == level_)
            return;
        level_ = level;
        if (!in_frame_ && !level)
            begin_frame(sample);
    }

    void end(std::int64_t samples) { read_bits_before(samples); }

private:
    int parity_bits() const { return options_.parity == Parity::None ? 0 : 1; }
    // Bits read in a frame: start, data, parity, and the first stop bit
    // (where there is one).
    int bits_read() const { return 1 + options_.data_bits + parity_bits() + (options_.stop_bits > 0 ? 1 : 0); }

    // Where bit k is read: its middle; a stop bit shorter than one bit at
    // the middle of what it has.
    std::int64_t point_of(int k) const
    {
        double offset = k + 0.5;
        if (k == 1 + options_.data_bits + parity_bits())
            offset = k + std::min(options_.stop_bits, 1.0) / 2;
        return frame_start_ + std::int64_t(std::floor(offset * options_.samples_per_bit));
    }

    void begin_frame(std::int64_t sample)
    {
        in_frame_ = true;
        frame_start_ = sample;
        next_bit_ = 0;
        data_ = 0;
        ones_ = 0;
        all_low_ = true;
        parity_ok_ = true;
    }

    void read_bits_before(std::int64_t limit)
    {
        while (in_frame_ && point_of(next_bit_) < limit)
            read_bit(level_);
    }

    void read_bit(bool level)
    {
        const int k = next_bit_++;
        const int data_end = 1 + options_.data_bits;
        all_low_ = all_low_ && !level;
        if (k == 0) {
            if (level)  // a glitch shorter than half a bit: no frame
                in_frame_ = false;
            return;
        }
        if (k < data_end) {
            const int bit = k - 1;
            if (level) {
                ++ones_;
                data_ |= options_.msb_first ? (1u << (options_.data_bits - 1 - bit)) : (1u << bit);
            }
        } else if (k == data_end && parity_bits() > 0) {
            parity_ok_ = parity_holds(level);
        }
        if (k == bits_read() - 1)
            finish_frame(options_.stop_bits > 0 ? level : true);
    }

    bool parity_holds(bool bit) const
    {
        const int ones = ones_ + (bit ? 1 : 0);
        switch (options_.parity) {
        case Parity::Odd: return ones % 2 == 1;
        case Parity::Even: return ones % 2 == 0;
        case Parity::Zero: return !bit;
        case Parity::One: return bit;
        case Parity::None:
        case Parity::Ignore: return true;
        }
        return true;
    }

    void finish_frame(bool stop_high)
    {
        in_frame_ = false;
        const double w = options_.samples_per_bit;
        Frame frame;
        frame.decoder = "uart";
        frame.role = role_;
        if (!stop_high && all_low_) {
            // The line stayed low for the whole frame: a break, which lasts
            // until it goes high again.
            frame.type = FrameType::Break;
            frame.start = frame_start_;
            frame.end = frame_start_ + std::int64_t(std::ceil(w * bits_read()));
            sink_.frame(frame);
            return;
        }
        frame.type = FrameType::Data;
        frame.start = frame_start_ + std::int64_t(std::floor(w));
        frame.end = frame_start_ + std::int64_t(std::floor(w * (1 + options_.data_bits)));
        frame.value.number = data_;
        frame.value.bits = options_.data_bits;
        if (!stop_high)
            frame.error = QStringLiteral("Rahmenfehler (Stoppbit)");
        else if (!parity_ok_)
            frame.error = QStringLiteral("Paritätsfehler");
        sink_.frame(frame);
    }

    const UartOptions& options_;
    int lane_;
    bool inverted_;
    const char* role_;
    FrameSink& sink_;
    bool known_ = false;
    bool level_ = true;
    bool in_frame_ = false;
    std::int64_t frame_start_ = 0;
    int next_bit_ = 0;
    std::uint32_t data_ = 0;
    int ones_ = 0;
    bool all_low_ = true;
    bool parity_ok_ = true;
};

class UartDecoder final : public Decoder {
public:
    UartDecoder(const DecoderSetup& setup, FrameSink& sink)
    {
        const double baud = setup.number("baudrate");
        if (!(baud > 0) || !std::isfinite(baud))
            throw Failure(QStringLiteral("baudrate=%1 geht nicht (eine Zahl über 0)").arg(setup.option("baudrate")));
        options_.samples_per_bit = setup.rate_hz / baud;
        if (options_.samples_per_bit < 1.0)
            throw Failure(QStringLiteral("baudrate=%1 ist bei %2 Samples/s zu schnell: weniger als ein Sample je Bit")
                              .arg(setup.option("baudrate"))
                              .arg(setup.rate_hz, 0, 'g', 12));
        options_.data_bits = setup.option("data_bits").toInt();
        const QString parity = setup.option("parity");
        options_.parity = parity == QLatin1String("odd")      ? Parity::Odd
                          : parity == QLatin1String("even")   ? Parity::Even
                          : parity == QLatin1String("zero")   ? Parity::Zero
                          : parity == QLatin1String("one")    ? Parity::One
                          : parity == QLatin1String("ignore") ? Parity::Ignore
                                                              : Parity::None;
        options_.stop_bits = setup.number("stop_bits");
        if (options_.stop_bits < 0 || options_.stop_bits > 2)
            throw Failure(QStringLiteral("stop_bits=%1 geht nicht (0, 0.5, 1, 1.5 oder 2)").arg(setup.option("stop_bits")));
        options_.msb_first = setup.option("bit_order") == QLatin1String("msb-first");
        for (const char* role : {"rx", "tx"}) {
            if (!setup.has_lane(role))
                continue;
            const bool inverted = setup.option(role == QLatin1String("rx") ? "invert_rx" : "invert_tx") == "yes";
            lines_.emplace_back(options_, setup.lane(role), inverted, role, sink);
        }
    }

    void change(std::int64_t sample, std::uint8_t levels) override
    {
        for (UartLine& line : lines_)
            line.change(sample, levels);
    }

    void end(std::int64_t samples) override
    {
        for (UartLine& line : lines_)
            line.end(samples);
    }

private:
    UartOptions options_;
    std::vector<UartLine> lines_;
};

constexpr RoleRow uart_roles[] = {{"rx", false}, {"tx", false}};
constexpr OptionRow uart_options[] = {
    {"baudrate", "115200", nullptr},
    {"data_bits", "8", "5|6|7|8|9"},
    {"parity", "none", "none|odd|even|zero|one|ignore"},
    {"stop_bits", "1", nullptr},
    {"bit_order", "lsb-first", "lsb-first|msb-first"},
    {"invert_rx", "no", "no|yes"},
    {"invert_tx", "no", "no|yes"},
};

std::unique_ptr<Decoder> make_uart(const DecoderSetup& setup, FrameSink& sink)
{
    return std::make_unique<UartDecoder>(setup, sink);
}

}  // namespace

const ProtocolRow uart_protocol{"uart", uart_roles, uart_options, true, &make_uart};

}  // namespace decode
