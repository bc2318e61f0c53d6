// I2C: SDA falling while SCL is high starts a transaction (again, without a
// stop between: a repeated start), SDA rising while SCL is high stops it.
// Between them SDA is read on each rising edge of SCL: eight bits, most
// significant first, then the receiver's acknowledge (low: ACK). The first
// byte after a start is the address with the R/W bit, the rest are data in
// the direction it gave. A clock held low by a slave (stretching) is only a
// longer gap between edges. After a start the next thing is a clock edge:
// SDA moving while SCL is still high from the start (a glitch) starts or
// stops nothing.
//
// A 10-bit address is sent as 11110 A9 A8 W, then A7..A0: once both are
// acknowledged they are one address-write frame of 10 bits (the first
// byte's acknowledge told after it). A read is addressed by 11110 A9 A8 R
// after a repeated start: its address is the one last written with the same
// A9 A8. Anything else (no acknowledge, a stop or start between) leaves the
// first byte as a 7-bit address.
#include "decode/capture_bound.h"
#include "decode/protocols.h"

#include "platform/failure.h"

#include <algorithm>

namespace decode {

namespace {

class I2cDecoder final : public Decoder {
public:
    I2cDecoder(const DecoderSetup& setup, FrameSink& sink)
        : sink_(sink),
          scl_(setup.lane("scl")),
          sda_(setup.lane("sda")),
          shifted_(setup.option("address_format") == QLatin1String("shifted"))
    {
        for (Frame* frame : {&byte_frame_, &acknowledge_frame_, &condition_frame_})
            frame->decoder = "i2c";
    }

    void change(std::int64_t sample, std::uint8_t levels) override
    {
        const bool scl = (levels >> scl_) & 1;
        const bool sda = (levels >> sda_) & 1;
        if (!known_) {
            known_ = true;
            scl_level_ = scl;
            sda_level_ = sda;
            return;
        }
        const bool scl_rose = scl && !scl_level_;
        const bool sda_changed_while_high = scl && scl_level_ && sda != sda_level_;
        scl_level_ = scl;
        sda_level_ = sda;
        if (scl_rose) {
            read_bit(sample, sda);
        } else if (sda_changed_while_high && !just_started_) {
            if (!sda)
                start(sample);
            else
                stop(sample);
        }
    }

    void end(std::int64_t) override { tell_address_held(); }

private:
    static constexpr int no_address = -1;

    // The first byte of a 10-bit address, as a 7-bit address after all.
    void tell_address_held()
    {
        if (ten_bit_high_ == no_address)
            return;
        ten_bit_high_ = no_address;
        sink_.frame(held_address_);
        sink_.frame(held_ack_);
    }

    // One of the decoder's frames, set: frames are told from a few members,
    // not made and destroyed one by one.
    static const Frame& set(Frame& frame, FrameType type, std::int64_t start, std::int64_t end)
    {
        frame.type = type;
        frame.start = start;
        frame.end = end;
        return frame;
    }

    void start(std::int64_t sample)
    {
        tell_address_held();
        sink_.frame(set(condition_frame_, in_transaction_ ? FrameType::RepeatedStart : FrameType::Start, sample, sample + 1));
        in_transaction_ = true;
        just_started_ = true;
        expect_address_ = true;
        bit_ = 0;
        last_edge_ = -1;
    }

    void stop(std::int64_t sample)
    {
        if (!in_transaction_)
            return;
        tell_address_held();
        sink_.frame(set(condition_frame_, FrameType::Stop, sample, sample + 1));
        in_transaction_ = false;
        bit_ = 0;
    }

    void read_bit(std::int64_t sample, bool sda)
    {
        if (!in_transaction_)
            return;
        just_started_ = false;
        // A bit lasts from its rising edge to the next one; the acknowledge,
        // whose next edge is not known yet, as long as the bit before it.
        const std::int64_t width = last_edge_ >= 0 ? std::max<std::int64_t>(1, sample - last_edge_) : 1;
        last_edge_ = sample;
        if (bit_ == 0) {
            byte_start_ = sample;
            byte_ = 0;
        }
        if (bit_ < 8) {
            byte_ = std::uint8_t((byte_ << 1) | (sda ? 1 : 0));
            ++bit_;
            return;
        }
        bit_ = 0;
        Frame& byte = byte_frame_;
        set(byte, FrameType::DataWrite, byte_start_, sample);
        const Frame& acknowledge = set(acknowledge_frame_, sda ? FrameType::Nack : FrameType::Ack, sample, sample + width);
        if (ten_bit_high_ != no_address) {
            // A7..A0 of a 10-bit address.
            held_address_.end = sample;
            held_address_.value.number = std::uint64_t(ten_bit_high_) << 8 | byte_;
            held_address_.value.bits = 10;
            last_ten_bit_ = int(held_address_.value.number);
            ten_bit_high_ = no_address;
            sink_.frame(held_address_);
            sink_.frame(held_ack_);
            sink_.frame(acknowledge);
            return;
        }
        if (expect_address_) {
            expect_address_ = false;
            reading_ = byte_ & 1;
            byte.type = reading_ ? FrameType::AddressRead : FrameType::AddressWrite;
            byte.value.number = shifted_ ? byte_ >> 1 : byte_;
            byte.value.bits = shifted_ ? 7 : 8;
            const bool ten_bit = (byte_ & 0xF8) == 0xF0;
            const int high = (byte_ >> 1) & 3;
            if (ten_bit && !reading_ && !sda) {
                ten_bit_high_ = high;
                held_address_ = byte;
                held_ack_ = acknowledge;
                return;
            }
            if (ten_bit && reading_ && last_ten_bit_ != no_address && last_ten_bit_ >> 8 == high) {
                byte.value.number = std::uint64_t(last_ten_bit_);
                byte.value.bits = 10;
            }
        } else {
            byte.type = reading_ ? FrameType::DataRead : FrameType::DataWrite;
            byte.value.number = byte_;
            byte.value.bits = 8;
        }
        sink_.frame(byte);
        sink_.frame(acknowledge);
    }

    FrameSink& sink_;
    int scl_;
    int sda_;
    bool shifted_;

    bool known_ = false;
    bool scl_level_ = true;
    bool sda_level_ = true;
    bool in_transaction_ = false;
    bool just_started_ = false;  // no clock edge since the start
    bool expect_address_ = false;
    bool reading_ = false;
    int bit_ = 0;
    std::uint8_t byte_ = 0;
    std::int64_t byte_start_ = 0;
    std::int64_t last_edge_ = -1;
    // A 10-bit address: A9 A8 while A7..A0 are awaited (the first byte and
    // its acknowledge held), and the last one written, for a read.
    int ten_bit_high_ = no_address;
    Frame held_address_;
    Frame held_ack_;
    int last_ten_bit_ = no_address;
    Frame byte_frame_;         // an address or data byte
    Frame acknowledge_frame_;  // ack, nack
    Frame condition_frame_;    // start, repeated start, stop
};

constexpr RoleRow i2c_roles[] = {{"scl", true}, {"sda", true}};
constexpr OptionRow i2c_options[] = {
    {"address_format", "shifted", "shifted|unshifted"},
};

std::unique_ptr<Decoder> make_i2c(const DecoderSetup& setup, FrameSink& sink)
{
    return std::make_unique<CaptureBound<I2cDecoder>>(setup, sink);
}

}  // namespace

const ProtocolRow i2c_protocol{"i2c", i2c_roles, i2c_options, false, &make_i2c};

}  // namespace decode
