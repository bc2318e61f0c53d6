#pragma once
// What a decoder finds: one frame, from its first sample to the sample after
// its last, with its type, value(s) and error. A frame knows nothing of where
// it goes (a text line, a CSV row, the window's overlay).
#include <QByteArray>
#include <QString>

#include <cstdint>

namespace decode {

enum class FrameType {
    // UART
    Data,
    Break,
    // SPI
    Word,
    Transfer,
    // I2C
    Start,
    RepeatedStart,
    AddressRead,
    AddressWrite,
    DataRead,
    DataWrite,
    Ack,
    Nack,
    Stop,
    // 1-Wire (link layer)
    Reset,
    Presence,
    Bit,
    Byte,
    RomCommand,
};

// "data", "repeated-start", "address-read", ... as the command line writes it.
const char* frame_type_name(FrameType type);

// A value of any width: up to 64 bits as a number, wider ones (SPI words of
// more than 64 bits) as big-endian bytes besides.
struct FrameValue {
    std::uint64_t number = 0;
    int bits = 0;      // 0: the frame has no such value
    QByteArray wide;   // bits > 64: the value's bytes, most significant first

    bool present() const { return bits > 0; }
    // "5A", "1F3"; wide values in full.
    QString hex() const;
};

struct Frame {
    std::int64_t start = 0;  // first sample
    std::int64_t end = 0;    // the sample after the last
    const char* decoder = "";  // "uart", "spi", "i2c", "onewire"
    const char* role = "";     // "rx", "tx"; "" where the protocol has one line of frames
    FrameType type = FrameType::Data;
    FrameValue value;
    FrameValue mosi;  // SPI words
    FrameValue miso;
    QString error;    // German, empty when the frame is sound
    QString text;     // a name the value has (a 1-Wire ROM command)
};

// Where frames go, in the order found: mostly of their start; an SPI
// transfer comes after its words, when its CS is released.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void frame(const Frame& frame) = 0;
    // What a decoder found out about the capture (German), such as the baud
    // rate it measured.
    virtual void note(const QString&) {}
};

}  // namespace decode
