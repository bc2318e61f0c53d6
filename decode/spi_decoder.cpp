// SPI: a clock, one or two data lines (mosi, miso) and an optional chip
// select. Each data line is read on the sampling edge of the clock (the
// leading one with cpha=0, the trailing one with cpha=1); wordsize bits make
// a word. With a chip select only its active time counts, and releasing it
// drops a word not yet complete; without one, words run on from the first
// sampling edge of the capture.
//
// A transfer (chip select active to inactive) is told when it ends, after
// its words: buffering the words until then would make the memory follow the
// transfer's length. One still open when the capture ends is told there,
// with an error saying so; a word not complete then is dropped, as at a
// release.
#include "decode/capture_bound.h"
#include "decode/protocols.h"

#include "platform/failure.h"

#include <cmath>
#include <vector>

namespace decode {

namespace {

// The bits of one data line in the word being read, first read first.
class SpiWordBits {
public:
    void clear()
    {
        number_ = 0;
        if (!wide_.empty())
            wide_.clear();
    }

    void add(int index, int wordsize, bool msb_first, bool bit)
    {
        if (wordsize <= 64) {
            const int shift = msb_first ? wordsize - 1 - index : index;
            if (bit)
                number_ |= std::uint64_t(1) << shift;
            return;
        }
        wide_.push_back(bit);
    }

    // Into `value`, which the word frames of a decoder share.
    void put(FrameValue& value, int wordsize, bool msb_first) const
    {
        value.bits = wordsize;
        if (wordsize <= 64) {
            value.number = number_;
            return;
        }
        value.number = 0;
        // Big-endian bytes, the value right-aligned in them.
        const int bytes = (wordsize + 7) / 8;
        value.wide = QByteArray(bytes, '\0');
        for (int i = 0; i < wordsize; ++i) {
            const int significance = msb_first ? wordsize - 1 - i : i;  // 0: least significant
            if (!wide_[std::size_t(i)])
                continue;
            const int byte = bytes - 1 - significance / 8;
            value.wide[byte] = char(std::uint8_t(value.wide[byte]) | (1u << (significance % 8)));
            if (significance < 64)
                value.number |= std::uint64_t(1) << significance;
        }
    }

private:
    std::uint64_t number_ = 0;
    std::vector<bool> wide_;
};

class SpiDecoder final : public Decoder {
public:
    SpiDecoder(const DecoderSetup& setup, FrameSink& sink) : sink_(sink)
    {
        const double wordsize = setup.number("wordsize");
        if (!(wordsize >= 1) || wordsize != std::floor(wordsize) || wordsize > 1 << 20)
            throw Failure(QStringLiteral("wordsize=%1 geht nicht (eine ganze Zahl ab 1)").arg(setup.option("wordsize")));
        wordsize_ = int(wordsize);
        if (!setup.has_lane("mosi") && !setup.has_lane("miso"))
            throw Failure(QStringLiteral("spi braucht einen Kanal für mosi oder miso"));
        clk_ = setup.lane("clk");
        mosi_ = setup.has_lane("mosi") ? setup.lane("mosi") : -1;
        miso_ = setup.has_lane("miso") ? setup.lane("miso") : -1;
        cs_ = setup.has_lane("cs") ? setup.lane("cs") : -1;
        const bool cpol = setup.option("cpol") == QLatin1String("1");
        const bool cpha = setup.option("cpha") == QLatin1String("1");
        sample_on_rising_ = cpol == cpha;
        msb_first_ = setup.option("bitorder") == QLatin1String("msb-first");
        cs_active_high_ = setup.option("cs_polarity") == QLatin1String("active-high");
        word_frame_ = frame_at(FrameType::Word, 0, 0);
    }

    void change(std::int64_t sample, std::uint8_t levels) override
    {
        const bool clk = level(levels, clk_);
        const bool selected = cs_ < 0 || level(levels, cs_) == cs_active_high_;
        if (!known_) {
            known_ = true;
            clk_level_ = clk;
            selected_ = selected;
            transfer_start_ = sample;
            return;
        }
        if (selected != selected_) {
            selected_ = selected;
            if (selected) {
                transfer_start_ = sample;
            } else {
                Frame frame = frame_at(FrameType::Transfer, transfer_start_, sample);
                sink_.frame(frame);
            }
            bit_ = 0;  // a word not complete is dropped
        }
        if (clk == clk_level_)
            return;
        clk_level_ = clk;
        if (clk == sample_on_rising_ && selected_)
            read_bit(sample, levels);
    }

    void end(std::int64_t samples) override
    {
        if (cs_ < 0 || !known_ || !selected_)
            return;
        Frame frame = frame_at(FrameType::Transfer, transfer_start_, samples);
        frame.error = QStringLiteral("CS am Ende der Aufzeichnung noch aktiv");
        sink_.frame(frame);
    }

private:
    static bool level(std::uint8_t levels, int lane) { return (levels >> lane) & 1; }

    Frame frame_at(FrameType type, std::int64_t start, std::int64_t end) const
    {
        Frame frame;
        frame.decoder = "spi";
        frame.type = type;
        frame.start = start;
        frame.end = end;
        return frame;
    }

    void read_bit(std::int64_t sample, std::uint8_t levels)
    {
        // The width of a bit: from the sampling edge before; the last bit of
        // a word is taken to be as wide.
        const std::int64_t width = last_edge_ >= 0 ? std::max<std::int64_t>(1, sample - last_edge_) : 1;
        last_edge_ = sample;
        if (bit_ == 0) {
            word_start_ = sample;
            mosi_bits_.clear();
            miso_bits_.clear();
        }
        if (mosi_ >= 0)
            mosi_bits_.add(bit_, wordsize_, msb_first_, level(levels, mosi_));
        if (miso_ >= 0)
            miso_bits_.add(bit_, wordsize_, msb_first_, level(levels, miso_));
        if (++bit_ < wordsize_)
            return;
        bit_ = 0;
        tell_word(sample + width);
    }

    void tell_word(std::int64_t end)
    {
        word_frame_.start = word_start_;
        word_frame_.end = end;
        if (mosi_ >= 0)
            mosi_bits_.put(word_frame_.mosi, wordsize_, msb_first_);
        if (miso_ >= 0)
            miso_bits_.put(word_frame_.miso, wordsize_, msb_first_);
        sink_.frame(word_frame_);
    }

    FrameSink& sink_;
    int wordsize_ = 8;
    int clk_ = 0;
    int mosi_ = -1;
    int miso_ = -1;
    int cs_ = -1;
    bool sample_on_rising_ = true;
    bool msb_first_ = true;
    bool cs_active_high_ = false;

    bool known_ = false;
    bool clk_level_ = false;
    bool selected_ = false;
    std::int64_t transfer_start_ = 0;
    std::int64_t last_edge_ = -1;
    std::int64_t word_start_ = 0;
    int bit_ = 0;
    SpiWordBits mosi_bits_;
    SpiWordBits miso_bits_;
    Frame word_frame_;  // the fields every word shares, set once
};

constexpr RoleRow spi_roles[] = {{"clk", true}, {"mosi", false}, {"miso", false}, {"cs", false}};
constexpr OptionRow spi_options[] = {
    {"cpol", "0", "0|1"},
    {"cpha", "0", "0|1"},
    {"bitorder", "msb-first", "msb-first|lsb-first"},
    {"wordsize", "8", nullptr},
    {"cs_polarity", "active-low", "active-low|active-high"},
};

std::unique_ptr<Decoder> make_spi(const DecoderSetup& setup, FrameSink& sink)
{
    return std::make_unique<CaptureBound<SpiDecoder>>(setup, sink);
}

}  // namespace

const ProtocolRow spi_protocol{"spi", spi_roles, spi_options, false, &make_spi};

}  // namespace decode
