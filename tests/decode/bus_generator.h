#pragma once
// Waves of known contents on the eight lanes, for the decoder tests: a list
// of changes (what a decoder is driven with) that also renders as a burst
// (what a session file holds). Time runs in samples, fractions carried, so a
// baud rate that does not divide the sampling rate drifts as a real one does.
#include "decode/decoder.h"
#include "files/interchange.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace bus {

struct Change {
    std::int64_t sample;
    std::uint8_t levels;
};

class Wave {
public:
    explicit Wave(std::uint8_t levels = 0xFF) { changes_.push_back({0, levels}); }

    std::int64_t now() const { return std::int64_t(std::llround(time_)); }
    std::uint8_t levels() const { return changes_.back().levels; }

    Wave& set(int lane, bool level)
    {
        const std::uint8_t levels = std::uint8_t((changes_.back().levels & ~(1u << lane)) | (level ? 1u << lane : 0u));
        if (levels == changes_.back().levels)
            return *this;
        if (changes_.back().sample == now())
            changes_.back().levels = levels;
        else
            changes_.push_back({now(), levels});
        return *this;
    }
    Wave& hold(double samples)
    {
        time_ += samples;
        return *this;
    }

    const std::vector<Change>& changes() const { return changes_; }
    std::int64_t length() const { return now(); }

    void drive(decode::Decoder& decoder) const
    {
        for (const Change& change : changes_) {
            if (change.sample < length())
                decoder.change(change.sample, change.levels);
        }
        decoder.end(length());
    }

    Burst burst(double rate_hz) const
    {
        Burst burst;
        burst.rate_hz = rate_hz;
        for (int lane = 0; lane < 8; ++lane)
            burst.names << QString::number(lane);
        burst.samples.resize(qsizetype(length()));
        for (std::size_t i = 0; i < changes_.size(); ++i) {
            const std::int64_t end = i + 1 < changes_.size() ? changes_[i + 1].sample : length();
            for (std::int64_t s = changes_[i].sample; s < end && s < length(); ++s)
                burst.samples[qsizetype(s)] = char(changes_[i].levels);
        }
        return burst;
    }

private:
    std::vector<Change> changes_;
    double time_ = 0;
};

// UART ---------------------------------------------------------------------

struct UartLine {
    int lane = 0;
    double samples_per_bit = 10;
    int data_bits = 8;
    char parity = 'n';  // n, o, e
    double stop_bits = 1;
    bool msb_first = false;
    bool inverted = false;
};

inline void uart_level(Wave& wave, const UartLine& line, bool level, double bits)
{
    wave.set(line.lane, level != line.inverted).hold(bits * line.samples_per_bit);
}

// One frame; a wrong parity bit or a low stop bit where asked.
inline void uart_frame(Wave& wave, const UartLine& line, unsigned value, bool bad_parity = false, bool bad_stop = false)
{
    uart_level(wave, line, false, 1);
    int ones = 0;
    for (int i = 0; i < line.data_bits; ++i) {
        const int bit = line.msb_first ? line.data_bits - 1 - i : i;
        const bool level = (value >> bit) & 1;
        ones += level;
        uart_level(wave, line, level, 1);
    }
    if (line.parity != 'n') {
        bool level = line.parity == 'o' ? ones % 2 == 0 : ones % 2 == 1;
        uart_level(wave, line, level != bad_parity, 1);
    }
    uart_level(wave, line, !bad_stop, line.stop_bits);
}

inline void uart_idle(Wave& wave, const UartLine& line, double bits) { uart_level(wave, line, true, bits); }

// SPI ----------------------------------------------------------------------

struct SpiBus {
    int clk = 0;
    int mosi = 1;
    int miso = 2;
    int cs = 3;  // -1: none
    int cpol = 0;
    int cpha = 0;
    bool lsb_first = false;
    int wordsize = 8;
    double half = 10;  // samples per half clock period
};

inline void spi_idle(Wave& wave, const SpiBus& bus, double samples)
{
    wave.set(bus.clk, bus.cpol);
    wave.hold(samples);
}

inline void spi_select(Wave& wave, const SpiBus& bus, bool active)
{
    if (bus.cs >= 0)
        wave.set(bus.cs, !active);
    wave.hold(bus.half);
}

// Bits in the order sent, mosi and miso at once (miso may be shorter: 0s).
inline void spi_bits(Wave& wave, const SpiBus& bus, const std::vector<bool>& mosi, const std::vector<bool>& miso)
{
    for (std::size_t i = 0; i < mosi.size(); ++i) {
        const auto put = [&] {
            wave.set(bus.mosi, mosi[i]);
            wave.set(bus.miso, i < miso.size() && miso[i]);
        };
        if (bus.cpha == 0) {
            put();
            wave.hold(bus.half);
            wave.set(bus.clk, !bus.cpol).hold(bus.half);
            wave.set(bus.clk, bus.cpol);
        } else {
            wave.set(bus.clk, !bus.cpol).hold(bus.half / 2);
            put();
            wave.hold(bus.half / 2);
            wave.set(bus.clk, bus.cpol).hold(bus.half);
        }
    }
    wave.hold(bus.half);
}

// A word's first `bits` bits (all where -1), in the bus's bit order.
inline void spi_word(Wave& wave, const SpiBus& bus, std::uint64_t mosi, std::uint64_t miso, int bits = -1)
{
    std::vector<bool> out;
    std::vector<bool> in;
    for (int i = 0; i < (bits < 0 ? bus.wordsize : bits); ++i) {
        const int bit = bus.lsb_first ? i : bus.wordsize - 1 - i;
        out.push_back((mosi >> bit) & 1);
        in.push_back((miso >> bit) & 1);
    }
    spi_bits(wave, bus, out, in);
}

// I2C ----------------------------------------------------------------------

struct I2cBus {
    int scl = 0;
    int sda = 1;
    double half = 10;
};

inline void i2c_start(Wave& wave, const I2cBus& bus)
{
    // From a released bus or after a byte (SCL low): SDA up, SCL up, SDA down.
    wave.set(bus.sda, true).hold(bus.half / 2);
    wave.set(bus.scl, true).hold(bus.half);
    wave.set(bus.sda, false).hold(bus.half);
    wave.set(bus.scl, false).hold(bus.half / 2);
}

// A bit; `stretch` samples more with SCL low; a glitch on SDA while SCL is
// high where asked.
inline void i2c_bit(Wave& wave, const I2cBus& bus, bool level, double stretch = 0, bool glitch = false)
{
    wave.set(bus.sda, level).hold(bus.half / 2 + stretch);
    wave.set(bus.scl, true);
    if (glitch) {
        wave.hold(bus.half / 4);
        wave.set(bus.sda, !level).hold(1);
        wave.set(bus.sda, level).hold(bus.half * 3 / 4 - 1);
    } else {
        wave.hold(bus.half);
    }
    wave.set(bus.scl, false).hold(bus.half / 2);
}

inline void i2c_byte(Wave& wave, const I2cBus& bus, std::uint8_t value, bool ack, double stretch = 0)
{
    for (int i = 7; i >= 0; --i)
        i2c_bit(wave, bus, (value >> i) & 1, i == 7 ? stretch : 0);
    i2c_bit(wave, bus, !ack);
}

inline void i2c_stop(Wave& wave, const I2cBus& bus)
{
    wave.set(bus.sda, false).hold(bus.half / 2);
    wave.set(bus.scl, true).hold(bus.half);
    wave.set(bus.sda, true).hold(bus.half * 2);
}

// A register read as a controller makes it: write 0x12 to 0xA0, a repeated
// start, read 0x34 (ACK) and 0x56 (NACK) from 0xA1, stop; every byte's first
// clock held low `stretch` samples longer by the target.
inline void i2c_register_read(Wave& wave, const I2cBus& bus, double stretch)
{
    i2c_start(wave, bus);
    i2c_byte(wave, bus, 0xA0, true, stretch);
    i2c_byte(wave, bus, 0x12, true, stretch);
    i2c_start(wave, bus);
    i2c_byte(wave, bus, 0xA1, true, stretch);
    i2c_byte(wave, bus, 0x34, true, stretch);
    i2c_byte(wave, bus, 0x56, false, stretch);
    i2c_stop(wave, bus);
}

// 1-Wire -------------------------------------------------------------------

struct OnewireBus {
    int lane = 0;
    double rate_hz = 1e6;
    bool overdrive = false;  // the speed the master talks at now

    double us(double microseconds) const { return microseconds * rate_hz / 1e6 * (overdrive ? 0.1 : 1); }
};

inline void onewire_low(Wave& wave, const OnewireBus& bus, double low_us, double slot_us)
{
    wave.set(bus.lane, false).hold(bus.us(low_us));
    wave.set(bus.lane, true).hold(bus.us(slot_us - low_us));
}

// A reset (and the slave's answer where there is one), then the recovery
// time with some room: a slot right at its end is a corner case of its own.
inline void onewire_reset(Wave& wave, const OnewireBus& bus, bool presence, double low_us = 500)
{
    wave.set(bus.lane, false).hold(bus.us(low_us));
    wave.set(bus.lane, true);
    if (presence) {
        wave.hold(bus.us(30));
        wave.set(bus.lane, false).hold(bus.us(120));
        wave.set(bus.lane, true).hold(bus.us(350));
    } else {
        wave.hold(bus.us(500));
    }
    wave.hold(bus.us(20));
}

// Write 1: a short pulse; write 0: one held past the read point (at
// overdrive speed a tenth as long, the 1 a little longer: 1 us).
inline void onewire_bit(Wave& wave, const OnewireBus& bus, bool bit)
{
    if (bus.overdrive)
        onewire_low(wave, bus, bit ? 10 : 80, 100);
    else
        onewire_low(wave, bus, bit ? 6 : 60, 70);
}

inline void onewire_byte(Wave& wave, const OnewireBus& bus, std::uint8_t value)
{
    for (int i = 0; i < 8; ++i)
        onewire_bit(wave, bus, (value >> i) & 1);
}

}  // namespace bus
