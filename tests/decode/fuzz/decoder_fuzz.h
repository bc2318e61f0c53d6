#pragma once
// Shared by the decoders' fuzz targets. The input is read as
//
//   rate, one byte per option, one byte per role, then changes:
//   (gap, levels) pairs, a gap byte of 0xFF taking five more bytes (a huge gap)
//
// and becomes a decoder description ("spi:clk=1:mosi=3:wordsize=12") with
// its capture rate, which goes through parse_decoder_choice and make_decoder as
// the command line's does: an option or lane the protocol cannot use must end
// in a Failure with a German text, never anything else. A decoder made is
// driven with the changes (samples growing, levels differing from the ones
// before) and ended; every frame must lie within the capture, have a known
// type and name its decoder, and the frames must not outnumber the changes by
// more than a fixed factor: a decoder's work follows the edges, never the
// samples between them.
#include "decode/protocols.h"
#include "platform/failure.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace decoder_fuzz {

// What was wrong, then a crash libFuzzer keeps the input of.
[[noreturn]] inline void fail(const char* what, long long a = 0, long long b = 0)
{
    std::fprintf(stderr, "decoder fuzz: %s (%lld, %lld)\n", what, a, b);
    std::abort();
}

class Input {
public:
    Input(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    bool empty() const { return at_ >= size_; }
    // The next byte; 0 once the input is used up.
    std::uint8_t next() { return at_ < size_ ? bytes_[at_++] : 0; }

private:
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Rates as files give them: the analyser's, common instruments' ones, a VCD's
// picoseconds, a very slow one.
inline constexpr double rates[] = {1e6, 272727, 4e6, 24e6, 2e6, 1e3, 1e12, 0.5};

// Numbers for the options without choices: usable ones first, then ones a
// decoder must refuse or cope with.
inline const char* number_for(const char* option, std::uint8_t pick)
{
    static const char* const baud[] = {"115200", "9600",  "57600", "1000000", "38400", "300", "auto",
                                       "0",      "-9600", "x",     "1e-300",  "inf",   "nan", "1e300"};
    static const char* const stop[] = {"1", "2", "0", "0.5", "1.5", "-1", "3", "x", "nan"};
    static const char* const wordsize[] = {"8", "16", "1", "7", "12", "64", "65", "128", "0", "-8", "1.5",
                                           "1048577", "x", "2147483648"};
    static const char* const other[] = {"0", "1", "-1", "x"};
    const auto pick_from = [pick](const auto& table) { return table[pick % std::size(table)]; };
    if (std::strcmp(option, "baudrate") == 0)
        return pick_from(baud);
    if (std::strcmp(option, "stop_bits") == 0)
        return pick_from(stop);
    if (std::strcmp(option, "wordsize") == 0)
        return pick_from(wordsize);
    return pick_from(other);
}

class CheckingSink final : public decode::FrameSink {
public:
    explicit CheckingSink(const char* decoder) : decoder_(decoder) {}

    void frame(const decode::Frame& frame) override
    {
        const int type = int(frame.type);
        if (frame.start < 0 || frame.start > frame.end)
            fail("a frame from start to end out of order", frame.start, frame.end);
        if (type < int(decode::FrameType::Data) || type > int(decode::FrameType::RomCommand))
            fail("a frame of no known type", type);
        if (std::strcmp(frame.decoder, decoder_) != 0)
            fail("a frame naming another decoder");
        if (frame.value.bits < 0 || frame.mosi.bits < 0 || frame.miso.bits < 0)
            fail("a value of fewer than no bits");
        if (frame.end > last_end_)
            last_end_ = frame.end;
        ++frames_;
    }

    std::int64_t frames() const { return frames_; }
    std::int64_t last_end() const { return last_end_; }

private:
    const char* decoder_;
    std::int64_t frames_ = 0;
    std::int64_t last_end_ = 0;
};

// At most this many frames per change (and per decoder made): an I2C bit can
// close a byte and its acknowledge, a 1-Wire byte its eight bits and itself.
inline constexpr std::int64_t frames_per_change = 16;

inline void run(const decode::ProtocolRow& row, const std::uint8_t* bytes, std::size_t size)
{
    Input input(bytes, size);
    const double rate = rates[input.next() % std::size(rates)];

    QString text = QString::fromLatin1(row.name);
    for (const decode::OptionRow& option : row.options) {
        const std::uint8_t pick = input.next();
        // Mostly the defaults and the choices, now and then a wrong word.
        if (pick < 32)
            continue;
        QString value;
        if (!option.choices)
            value = QString::fromLatin1(number_for(option.name, pick));
        else if (pick >= 248)
            value = QStringLiteral("falsch");
        else {
            const QStringList choices = QString::fromLatin1(option.choices).split(QLatin1Char('|'));
            value = choices[pick % choices.size()];
        }
        text += QStringLiteral(":%1=%2").arg(QString::fromLatin1(option.name), value);
    }
    for (const decode::RoleRow& role : row.roles) {
        // Bit 0 leaves the role out (also a required one: refused); the lane
        // may be one another role has, or none there is (9).
        const std::uint8_t pick = input.next();
        if (pick & 1)
            continue;
        text += QStringLiteral(":%1=%2").arg(QString::fromLatin1(role.name)).arg(pick == 0xFE ? 9 : (pick >> 1) % 8 + 1);
    }

    CheckingSink sink(row.name);
    std::unique_ptr<decode::Decoder> decoder;
    try {
        const decode::DecoderChoice choice = decode::parse_decoder_choice(text, {}, rate);
        decoder = decode::make_decoder(choice, sink);
    } catch (const Failure& failure) {
        // Named as the user sees it: "Dekoder "TEXT": ...".
        if (!failure.text().startsWith(QStringLiteral("Dekoder \"")) || failure.text().size() <= text.size() + 12)
            fail(qPrintable(QStringLiteral("a refusal without the decoder's name or a reason: ") + failure.text()));
        return;
    }
    if (!decoder)
        fail("no decoder made and no refusal");

    std::int64_t sample = 0;
    std::uint8_t levels = input.next();
    std::int64_t changes = 1;
    decoder->change(0, levels);
    while (!input.empty()) {
        const std::uint8_t gap = input.next();
        std::int64_t step = gap + 1;
        if (gap == 0xFF) {
            // 2^40 samples and more: a line held for days at a high rate.
            step = 1;
            for (int i = 0; i < 5; ++i)
                step = step * 256 + input.next();
        }
        sample += step;
        const std::uint8_t next = input.next();
        if (next == levels)
            continue;
        levels = next;
        decoder->change(sample, levels);
        ++changes;
        if (sink.frames() > frames_per_change * changes)
            fail("more frames than the changes allow", sink.frames(), changes);
    }
    const std::int64_t samples = sample + 1 + input.next();
    decoder->end(samples);
    if (sink.frames() > frames_per_change * (changes + 1))
        fail("more frames than the changes allow", sink.frames(), changes);
    if (sink.last_end() > samples)
        fail("a frame ending after the capture", sink.last_end(), samples);
}

}  // namespace decoder_fuzz
