// UART: one start bit (low), 5 to 9 data bits, an optional parity bit, stop
// bits (high), each line (rx, tx) on a lane of its own. Every bit is read at
// its middle, counted from the start bit's falling edge; between edges the
// level is known, so no sample is visited.
#include "decode/capture_bound.h"
#include "decode/protocols.h"

#include "platform/failure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace decode {

namespace {

enum class Parity { None, Odd, Even, Zero, One, Ignore };

constexpr double max_samples_per_bit = double(std::int64_t(1) << 40);

struct UartOptions {
    double samples_per_bit = 0;
    int data_bits = 8;
    Parity parity = Parity::None;
    double stop_bits = 1;
    bool msb_first = false;

    // In samples from a frame's falling edge: where each bit is read (its
    // middle; a stop bit shorter than one bit at the middle of what it has),
    // where the data begin and end, where a break frame ends. Set by
    // place_bits() from the fields above, once per bit time.
    std::array<std::int64_t, 12> bit_points{};
    std::int64_t data_start = 0;
    std::int64_t data_end = 0;
    std::int64_t break_end = 0;

    int parity_bits() const { return parity == Parity::None ? 0 : 1; }
    // Bits read in a frame: start, data, parity, and the first stop bit
    // (where there is one).
    int bits_read() const { return 1 + data_bits + parity_bits() + (stop_bits > 0 ? 1 : 0); }

    void place_bits()
    {
        const double w = samples_per_bit;
        bit_points.fill(std::numeric_limits<std::int64_t>::max());  // bits a frame does not have: never reached
        for (int k = 0; k < bits_read(); ++k) {
            double offset = k + 0.5;
            if (k == 1 + data_bits + parity_bits())
                offset = k + std::min(stop_bits, 1.0) / 2;
            bit_points[std::size_t(k)] = std::int64_t(std::floor(offset * w));
        }
        data_start = std::int64_t(std::floor(w));
        data_end = std::int64_t(std::floor(w * (1 + data_bits)));
        break_end = std::int64_t(std::ceil(w * bits_read()));
    }

    // The frame's bits whose points lie before `reach` samples from its
    // start, counted without a branch per bit (the points grow).
    int bits_before(std::int64_t reach) const
    {
        int count = 0;
        for (const std::int64_t point : bit_points)
            count += point < reach ? 1 : 0;
        return count;
    }

    // The value's bits for data bits first..last-1 (0: the first sent).
    std::uint32_t data_mask(int first, int last) const
    {
        const auto below = [](int n) { return (std::uint32_t(1) << n) - 1; };
        if (msb_first)
            return below(data_bits - first) & ~below(data_bits - last);
        return below(last) & ~below(first);
    }
};

class UartLine {
public:
    UartLine(const UartOptions& options, int lane, bool inverted, const char* role, FrameSink& sink)
        : options_(options), lane_(lane), inverted_(inverted), sink_(sink)
    {
        data_frame_.decoder = "uart";
        data_frame_.role = role;
        data_frame_.type = FrameType::Data;
        data_frame_.value.bits = options.data_bits;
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
    int parity_bits() const { return options_.parity_bits(); }
    int bits_read() const { return options_.bits_read(); }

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

    // The bits whose points lie before `limit`: since the change before,
    // the line has held one level, so they are read as one run.
    void read_bits_before(std::int64_t limit)
    {
        if (!in_frame_)
            return;
        const int reached = options_.bits_before(limit - frame_start_);
        if (reached > next_bit_)
            read_run(next_bit_, reached, level_);
    }

    // Bits from..to-1 of the frame, all at `level`.
    void read_run(int from, int to, bool level)
    {
        next_bit_ = to;
        all_low_ = all_low_ && !level;
        if (from == 0 && level) {  // a glitch shorter than half a bit: no frame
            in_frame_ = false;
            return;
        }
        const int data_end = 1 + options_.data_bits;
        const int first = std::max(from, 1) - 1;  // the data bits in the run
        const int last = std::min(to, data_end) - 1;
        if (level && last > first) {
            ones_ += last - first;
            data_ |= options_.data_mask(first, last);
        }
        if (parity_bits() > 0 && from <= data_end && data_end < to)
            parity_ok_ = parity_holds(level);
        if (to == bits_read())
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
        if (!stop_high && all_low_) {
            // The line stayed low for the whole frame: a break, which lasts
            // until it goes high again.
            Frame frame;
            frame.decoder = "uart";
            frame.role = data_frame_.role;
            frame.type = FrameType::Break;
            frame.start = frame_start_;
            frame.end = frame_start_ + options_.break_end;
            sink_.frame(frame);
            return;
        }
        data_frame_.start = frame_start_ + options_.data_start;
        data_frame_.end = frame_start_ + options_.data_end;
        data_frame_.value.number = data_;
        if (!stop_high)
            data_frame_.error = QStringLiteral("Rahmenfehler (Stoppbit)");
        else if (!parity_ok_)
            data_frame_.error = QStringLiteral("Paritätsfehler");
        else
            data_frame_.error = QString();
        sink_.frame(data_frame_);
    }

    const UartOptions& options_;
    int lane_;
    bool inverted_;
    FrameSink& sink_;
    Frame data_frame_;  // the fields every data frame of the line shares, set once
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

// The baud rates in use; a measured one within 2 % of one of them is taken
// as it.
constexpr double common_baud_rates[] = {300,    600,    1200,   2400,   4800,   9600,    14400,   19200,
                                        28800,  31250,  38400,  57600,  76800,  115200,  128000,  230400,
                                        250000, 460800, 500000, 921600, 1000000, 1500000, 2000000, 3000000};

// One bit's length from the pulses between a line's edges: the shortest
// pulses are single bits; their mean, to smooth a sample's rounding.
std::optional<double> bit_length_of(const std::vector<std::int64_t>& pulses)
{
    if (pulses.empty())
        return std::nullopt;
    const std::int64_t shortest = *std::min_element(pulses.begin(), pulses.end());
    double sum = 0;
    int count = 0;
    for (const std::int64_t pulse : pulses) {
        if (pulse <= shortest * 3 / 2 + 1) {
            sum += double(pulse);
            ++count;
        }
    }
    return sum / count;
}

double snapped_baud(double measured)
{
    for (const double baud : common_baud_rates) {
        if (std::abs(measured - baud) <= baud * 0.02)
            return baud;
    }
    return measured;
}

class UartDecoder final : public Decoder {
public:
    UartDecoder(const DecoderSetup& setup, FrameSink& sink) : sink_(sink), rate_hz_(setup.rate_hz)
    {
        measuring_ = setup.option("baudrate") == QLatin1String("auto");
        const double baud = measuring_ ? rate_hz_ : setup.number("baudrate");
        if (!(baud > 0) || !std::isfinite(baud))
            throw Failure(QStringLiteral("baudrate=%1 geht nicht (eine Zahl über 0 oder auto)").arg(setup.option("baudrate")));
        options_.samples_per_bit = setup.rate_hz / baud;
        if (options_.samples_per_bit < 1.0)
            throw Failure(QStringLiteral("baudrate=%1 ist bei %2 Samples/s zu schnell: weniger als ein Sample je Bit")
                              .arg(setup.option("baudrate"))
                              .arg(setup.rate_hz, 0, 'g', 12));
        // Sample numbers of a frame must stay far inside 64 bits.
        if (options_.samples_per_bit > max_samples_per_bit)
            throw Failure(QStringLiteral("baudrate=%1 ist bei %2 Samples/s zu langsam: mehr als 2^40 Samples je Bit")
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
        options_.place_bits();
        for (const char* role : {"rx", "tx"}) {
            if (!setup.has_lane(role))
                continue;
            const bool inverted = setup.option(role == QLatin1String("rx") ? "invert_rx" : "invert_tx") == "yes";
            lines_.emplace_back(options_, setup.lane(role), inverted, role, sink);
            lanes_.push_back(setup.lane(role));
        }
    }

    void change(std::int64_t sample, std::uint8_t levels) override
    {
        if (measuring_) {
            held_.push_back({sample, levels});
            if (held_.size() >= measured_changes)
                decide_baud_rate();
            return;
        }
        for (UartLine& line : lines_)
            line.change(sample, levels);
    }

    void end(std::int64_t samples) override
    {
        if (measuring_)
            decide_baud_rate();
        for (UartLine& line : lines_)
            line.end(samples);
    }

private:
    // baudrate=auto holds the first changes back (a bounded number), measures
    // the bit from them, then decodes them and all that follow.
    static constexpr std::size_t measured_changes = 4096;

    struct HeldChange {
        std::int64_t sample;
        std::uint8_t levels;
    };

    void decide_baud_rate()
    {
        measuring_ = false;
        std::vector<std::int64_t> pulses;
        for (const int lane : lanes_) {
            std::optional<HeldChange> previous;
            for (const HeldChange& change : held_) {
                const bool level = (change.levels >> lane) & 1;
                if (previous && level != bool((previous->levels >> lane) & 1)) {
                    if (previous_edge_ >= 0)
                        pulses.push_back(change.sample - previous_edge_);
                    previous_edge_ = change.sample;
                }
                previous = change;
            }
            previous_edge_ = -1;
        }
        const auto bit = bit_length_of(pulses);
        const double baud = bit ? snapped_baud(rate_hz_ / *bit) : 0;
        if (bit && rate_hz_ / baud >= 1.0 && rate_hz_ / baud <= max_samples_per_bit) {
            options_.samples_per_bit = rate_hz_ / baud;
            options_.place_bits();
            sink_.note(QStringLiteral("uart: baudrate=auto fand %1 Baud (ein Bit %2 Samples)")
                           .arg(baud, 0, 'g', 10)
                           .arg(options_.samples_per_bit, 0, 'f', 2));
        } else {
            sink_.note(QStringLiteral("uart: baudrate=auto fand keine brauchbare Bitlänge; nichts zu dekodieren"));
            lines_.clear();
        }
        for (const HeldChange& change : held_) {
            for (UartLine& line : lines_)
                line.change(change.sample, change.levels);
        }
        held_.clear();
        held_.shrink_to_fit();
    }

    FrameSink& sink_;
    double rate_hz_;
    UartOptions options_;
    std::vector<UartLine> lines_;
    std::vector<int> lanes_;
    bool measuring_ = false;
    std::vector<HeldChange> held_;
    std::int64_t previous_edge_ = -1;
};

constexpr RoleRow uart_roles[] = {{"rx", false}, {"tx", false}};
constexpr OptionRow uart_options[] = {
    {"baudrate", "115200", nullptr},  // or "auto": measured from the shortest pulses
    {"data_bits", "8", "5|6|7|8|9"},
    {"parity", "none", "none|odd|even|zero|one|ignore"},
    {"stop_bits", "1", nullptr},
    {"bit_order", "lsb-first", "lsb-first|msb-first"},
    {"invert_rx", "no", "no|yes"},
    {"invert_tx", "no", "no|yes"},
};

std::unique_ptr<Decoder> make_uart(const DecoderSetup& setup, FrameSink& sink)
{
    return std::make_unique<CaptureBound<UartDecoder>>(setup, sink);
}

}  // namespace

const ProtocolRow uart_protocol{"uart", uart_roles, uart_options, true, &make_uart};

}  // namespace decode
