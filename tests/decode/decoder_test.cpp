// The decoders driven with lists of changes made by hand (bus_generator.h):
// what each protocol finds on its main paths, its errors and its corners,
// and the decoder descriptions the command line refuses.
#include "bus_generator.h"
#include "decode/protocols.h"
#include "platform/failure.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <functional>

// Registers Wave with Qt's type system so that data columns can hold whole waves through
// addColumn<bus::Wave> and QFETCH.
Q_DECLARE_METATYPE(bus::Wave)

namespace {

// A frame sink that keeps a copy of every frame, in the order the decoder hands them over.
class Recorder final : public decode::FrameSink {
public:
    void frame(const decode::Frame& frame) override { frames.push_back(frame); }
    std::vector<decode::Frame> frames;
};

// "address-write=50", "data/rx=41 !Paritätsfehler", "word mosi=A5 miso=5A",
// "rom-command=CC 'Skip ROM'".
QString described(const decode::Frame& frame)
{
    // Builds the compact form the expected lists use: the type name, the role after a slash, the
    // value after =, the mosi and miso words, text in quotes and an error after !, each part only
    // when present. A parity-flagged data frame on rx with value 0x43 reads data/rx=43
    // !Paritätsfehler.
    QString text = QString::fromLatin1(decode::frame_type_name(frame.type));
    // role is read as a C string, so it must point at a string; an empty one adds nothing.
    if (*frame.role)
        text += QLatin1Char('/') + QString::fromLatin1(frame.role);
    if (frame.value.present())
        text += QLatin1Char('=') + frame.value.hex();
    if (frame.mosi.present())
        text += QStringLiteral(" mosi=") + frame.mosi.hex();
    if (frame.miso.present())
        text += QStringLiteral(" miso=") + frame.miso.hex();
    if (!frame.text.isEmpty())
        text += QStringLiteral(" '%1'").arg(frame.text);
    if (!frame.error.isEmpty())
        text += QStringLiteral(" !") + frame.error;
    return text;
}

std::vector<decode::Frame> decoded(const QString& choice, const bus::Wave& wave, double rate_hz = 1e6)
{
    Recorder recorder;
    // No channel names are given, so lanes in the choice can only be numbers, which count from 1:
    // rx=1 is lane 0 of the wave.
    const decode::DecoderChoice parsed = decode::parse_decoder_choice(choice, {}, rate_hz);
    const std::unique_ptr<decode::Decoder> decoder = decode::make_decoder(parsed, recorder);
    // drive hands over every change before the wave's length, then ends the decoder at that
    // length.
    wave.drive(*decoder);
    // Frames come in the order of their start.
    for (std::size_t i = 1; i < recorder.frames.size(); ++i) {
        // A transfer starts when CS goes active, before its words, yet is told after them, so only
        // a transfer may start earlier than the frame told before it. A frame out of order only
        // warns; the comparisons in each case decide the outcome.
        if (recorder.frames[i].start < recorder.frames[i - 1].start && recorder.frames[i].type != decode::FrameType::Transfer)
            qWarning("frame %zu starts before the one told before it", i);
    }
    return recorder.frames;
}

QStringList descriptions(const std::vector<decode::Frame>& frames, bool with_bits = true)
{
    QStringList list;
    for (const decode::Frame& frame : frames) {
        // with_bits false drops the bit frames, leaving the bytes and the events built from them.
        if (with_bits || frame.type != decode::FrameType::Bit)
            list << described(frame);
    }
    return list;
}

// n copies of text, for long runs of equal expected frames.
QStringList repeated(const QString& text, int times)
{
    QStringList list;
    for (int i = 0; i < times; ++i)
        list << text;
    return list;
}

}  // namespace

// Each _data slot fills rows of a decoder choice, a wave and the expected frame descriptions, and
// its paired slot decodes and compares them; the other slots check times, refusals and names
// directly.
class DecoderTest : public QObject {
    Q_OBJECT

private slots:
    // Blocks of samples become exactly the changes a byte-by-byte walk finds,
    // however the blocks are cut: quiet runs, busy stretches, changes at a
    // block's first and last byte, a first block that begins anywhere.
    void feeder_gives_every_change_data()
    {
        // busy_percent is the chance per sample that the level is drawn anew; first is the sample
        // number at which the first block starts.
        QTest::addColumn<int>("busy_percent");
        QTest::addColumn<qint64>("first");
        QTest::newRow("quiet") << 1 << qint64(0);
        QTest::newRow("busy") << 60 << qint64(0);
        QTest::newRow("every sample") << 100 << qint64(0);
        QTest::newRow("a part of a file") << 20 << qint64(123456789);
    }

    void feeder_gives_every_change()
    {
        QFETCH(int, busy_percent);
        QFETCH(qint64, first);
        // A decoder that only records each change and the length it is ended with.
        struct Changes final : decode::Decoder {
            std::vector<std::pair<std::int64_t, std::uint8_t>> seen;
            std::int64_t ended = -1;
            void change(std::int64_t sample, std::uint8_t levels) override { seen.emplace_back(sample, levels); }
            void end(std::int64_t samples) override { ended = samples; }
        };
        // A fixed seed makes the samples and the block cuts the same on every run.
        QRandomGenerator random(11);
        std::vector<std::uint8_t> samples(20000);
        std::uint8_t level = 0;
        for (std::uint8_t& sample : samples) {
            // A fresh draw can repeat the old value, so even at 100 % not every sample is a
            // change.
            if (int(random.bounded(100)) < busy_percent)
                level = std::uint8_t(random.bounded(256));
            sample = level;
        }
        Changes expected;
        // The first sample is always reported as a change at first, since nothing comes before it;
        // after that, only samples that differ from their predecessor are reported.
        expected.change(first, samples[0]);
        for (std::size_t i = 1; i < samples.size(); ++i) {
            if (samples[i] != samples[i - 1])
                expected.change(first + std::int64_t(i), samples[i]);
        }
        Changes fed;
        decode::ChangeFeeder feeder;
        // fed is one of the decoders the feeder passes changes on to.
        feeder.add(fed);
        std::size_t at = 0;
        bool first_block = true;
        while (at < samples.size()) {
            // Blocks of 1 to 40 samples, the last trimmed to what is left, so changes land on the
            // first and last bytes of blocks.
            const std::size_t length = std::min<std::size_t>(samples.size() - at, 1 + random.bounded(40));
            // Only the first block gives the starting sample number; later blocks continue
            // counting from where the previous one ended.
            if (first_block)
                feeder.feed_from(first, samples.data() + at, std::int64_t(length));
            else
                feeder.feed(samples.data() + at, std::int64_t(length));
            first_block = false;
            at += length;
        }
        // end reports the total length, first plus 20000.
        feeder.end();
        // The sizes are compared first so that a mismatch shows the two counts before the full
        // comparison.
        QCOMPARE(fed.seen.size(), expected.seen.size());
        QVERIFY(fed.seen == expected.seen);
        QCOMPARE(fed.ended, first + std::int64_t(samples.size()));
    }

    void uart_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bus::Wave>("wave");
        QTest::addColumn<QStringList>("expected");
        // rx=1 is lane 0, the UartLine default; 100000 baud at the 1 MHz rate is 10 samples per
        // bit, matching samples_per_bit.
        const QString base = QStringLiteral("uart:rx=1:baudrate=100000");
        // Every row's wave starts with 2 idle bits and ends with 3, so the last stop bit is
        // complete before the decoder ends.
        const auto row = [&](const char* name, const QString& options, const bus::UartLine& line,
                             const std::function<void(bus::Wave&, const bus::UartLine&)>& script,
                             const QStringList& expected) {
            bus::Wave wave;
            bus::uart_idle(wave, line, 2);
            script(wave, line);
            bus::uart_idle(wave, line, 3);
            QTest::newRow(name) << base + options << wave << expected;
        };
        // Frames are sent back to back, with no idle time between one stop bit and the next start
        // bit.
        const auto bytes = [](std::initializer_list<unsigned> values) {
            return [values](bus::Wave& wave, const bus::UartLine& line) {
                for (unsigned value : values)
                    bus::uart_frame(wave, line, value);
            };
        };
        bus::UartLine line;
        row("8N1, back to back", {}, line, bytes({0x41, 0x00, 0xFF, 0x5A}),
            {"data/rx=41", "data/rx=00", "data/rx=FF", "data/rx=5A"});
        for (int bits : {5, 6, 7, 9}) {
            bus::UartLine narrow = line;
            narrow.data_bits = bits;
            // 0x1A5 is cut to the width: 05 for 5 bits, 25 for 6 and 7 bits, 1A5 for 9 bits.
            // Values of 9 bits are expected with three hex digits, the others with two.
            const unsigned value = 0x1A5u & ((1u << bits) - 1);
            row(qPrintable(QStringLiteral("%1 data bits").arg(bits)), QStringLiteral(":data_bits=%1").arg(bits),
                narrow, bytes({value, 1}),
                {QStringLiteral("data/rx=") + QString::number(value, 16).toUpper().rightJustified(bits == 9 ? 3 : 2, QLatin1Char('0')),
                 bits == 9 ? QStringLiteral("data/rx=001") : QStringLiteral("data/rx=01")});
        }
        bus::UartLine odd = line;
        odd.parity = 'o';
        // The frame with the wrong parity bit is still reported with its value, marked with the
        // parity error.
        row("odd parity, one wrong", QStringLiteral(":parity=odd"), odd,
            [](bus::Wave& wave, const bus::UartLine& l) {
                bus::uart_frame(wave, l, 0x41);
                bus::uart_frame(wave, l, 0x43, true);
                bus::uart_frame(wave, l, 0x00);
            },
            {"data/rx=41", "data/rx=43 !Paritätsfehler", "data/rx=00"});
        bus::UartLine even = line;
        even.parity = 'e';
        // With parity=ignore, the wrong parity bit on an even-parity line raises no error.
        row("even parity, a wrong one ignored", QStringLiteral(":parity=ignore"), even,
            [](bus::Wave& wave, const bus::UartLine& l) { bus::uart_frame(wave, l, 0x43, true); }, {"data/rx=43"});
        // A low stop bit marks the frame with a framing error; after 2 idle bits the next start
        // bit is found again.
        row("framing error, then in step again", {}, line,
            [](bus::Wave& wave, const bus::UartLine& l) {
                bus::uart_frame(wave, l, 0x41, false, true);
                bus::uart_idle(wave, l, 2);
                bus::uart_frame(wave, l, 0x42);
            },
            {"data/rx=41 !Rahmenfehler (Stoppbit)", "data/rx=42"});
        // 25 bit times low is far longer than the 10 bits of a frame and is expected as one break
        // frame with no value.
        row("break of 25 bits, then a byte", {}, line,
            [](bus::Wave& wave, const bus::UartLine& l) {
                wave.set(l.lane, false).hold(25 * l.samples_per_bit);
                bus::uart_idle(wave, l, 2);
                bus::uart_frame(wave, l, 0x55);
            },
            {"break/rx", "data/rx=55"});
        // 3 samples low is less than half of a 10-sample bit and gives no frame.
        row("a glitch shorter than half a bit", {}, line,
            [](bus::Wave& wave, const bus::UartLine& l) {
                wave.set(l.lane, false).hold(3);
                bus::uart_idle(wave, l, 2);
                bus::uart_frame(wave, l, 0x61);
            },
            {"data/rx=61"});
        bus::UartLine two_stop = line;
        two_stop.stop_bits = 2;
        row("2 stop bits", QStringLiteral(":stop_bits=2"), two_stop, bytes({0x80, 0x01, 0x7F}),
            {"data/rx=80", "data/rx=01", "data/rx=7F"});
        bus::UartLine inverted = line;
        inverted.inverted = true;
        row("inverted", QStringLiteral(":invert_rx=yes"), inverted, bytes({0x31, 0xC8}), {"data/rx=31", "data/rx=C8"});
        bus::UartLine msb = line;
        msb.msb_first = true;
        row("msb first", QStringLiteral(":bit_order=msb-first"), msb, bytes({0x01, 0xC8}), {"data/rx=01", "data/rx=C8"});
        bus::UartLine slow = line;
        // At 10.2 samples per bit, the start of the stop bit, 9 bits in, comes 1.8 samples later
        // than at exactly 10 per bit.
        slow.samples_per_bit = 10 * 1.02;
        row("baud 2 % slow", {}, slow, bytes({0x55, 0xAA, 0x0F}), {"data/rx=55", "data/rx=AA", "data/rx=0F"});
    }

    void uart()
    {
        QFETCH(QString, choice);
        QFETCH(bus::Wave, wave);
        QFETCH(QStringList, expected);
        QCOMPARE(descriptions(decoded(choice, wave)), expected);
    }

    // rx and tx each on a lane of their own, frames where each line has them.
    void uart_two_lines()
    {
        bus::Wave wave;
        bus::UartLine rx;
        bus::UartLine tx;
        // tx on lane 1 is tx=2 in the choice; the rx and tx frames follow each other on separate
        // lanes.
        tx.lane = 1;
        bus::uart_idle(wave, rx, 1);
        bus::uart_frame(wave, rx, 0x12);
        bus::uart_frame(wave, tx, 0x34);
        bus::uart_idle(wave, rx, 2);
        const auto frames = decoded(QStringLiteral("uart:rx=1:tx=2:baudrate=100000"), wave);
        QCOMPARE(descriptions(frames), (QStringList{"data/rx=12", "data/tx=34"}));
        // Data from the first data bit to the stop bit.
        QCOMPARE(frames[0].start, 20);
        QCOMPARE(frames[0].end, 100);
    }

    void spi_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bus::Wave>("wave");
        QTest::addColumn<QStringList>("expected");
        // Choice numbers 1 to 4 are lanes 0 to 3, the SpiBus defaults for clk, mosi, miso and cs.
        const QString lanes = QStringLiteral("spi:clk=1:mosi=2:miso=3:cs=4");
        // Every lane starts low. CS is raised first because the default CS is active low, the
        // clock is set to its idle level for 20 samples, then two words go out, with select and
        // release around them unless select is false.
        const auto two_words = [](const bus::SpiBus& b, bool select = true) {
            bus::Wave wave(0);
            wave.set(b.cs, true);
            bus::spi_idle(wave, b, 20);
            if (select)
                bus::spi_select(wave, b, true);
            bus::spi_word(wave, b, 0xA5, 0x5A);
            bus::spi_word(wave, b, 0x3C, 0xC3);
            if (select)
                bus::spi_select(wave, b, false);
            bus::spi_idle(wave, b, 20);
            return wave;
        };
        const QStringList words{"word mosi=A5 miso=5A", "word mosi=3C miso=C3"};
        for (int mode = 0; mode < 4; ++mode) {
            bus::SpiBus b;
            // Mode numbers 0 to 3: cpol is the high bit and cpha the low bit. Every mode is
            // expected to give the same two words and one transfer.
            b.cpol = mode >> 1;
            b.cpha = mode & 1;
            QTest::addRow("mode %d", mode) << lanes + QStringLiteral(":cpol=%1:cpha=%2").arg(b.cpol).arg(b.cpha)
                                           << two_words(b) << words + QStringList{"transfer"};
        }
        bus::SpiBus b;
        // The wave still has a CS lane, but the choice names none, so no transfer frame is told.
        QTest::newRow("no cs") << QStringLiteral("spi:clk=1:mosi=2:miso=3") << two_words(b, false) << words;
        // A line left out of the choice is absent from the word, not shown as zero.
        QTest::newRow("mosi alone") << QStringLiteral("spi:clk=1:mosi=2:cs=4") << two_words(b)
                                    << QStringList{"word mosi=A5", "word mosi=3C", "transfer"};
        QTest::newRow("miso alone") << QStringLiteral("spi:clk=1:miso=3:cs=4") << two_words(b)
                                    << QStringList{"word miso=5A", "word miso=C3", "transfer"};
        {
            bus::Wave wave(0);
            wave.set(b.cs, true);
            bus::spi_idle(wave, b, 20);
            bus::spi_select(wave, b, true);
            bus::spi_word(wave, b, 0xA5, 0x5A);
            // Only 5 bits of the second word go out before CS is released: that word is dropped,
            // the transfer is still told, and the next selection starts a fresh word.
            bus::spi_word(wave, b, 0x3C, 0xC3, 5);
            bus::spi_select(wave, b, false);
            bus::spi_select(wave, b, true);
            bus::spi_word(wave, b, 0x81, 0x18);
            bus::spi_select(wave, b, false);
            QTest::newRow("cs released mid-word") << lanes << wave
                                                  << QStringList{"word mosi=A5 miso=5A", "transfer",
                                                                 "word mosi=81 miso=18", "transfer"};
        }
        {
            // The capture ends with CS active, inside a word: the transfer
            // is told at the end, with the error; the word is dropped.
            // (sigrok-cli's decoder tells no transfer there.)
            bus::Wave wave(0);
            wave.set(b.cs, true);
            bus::spi_idle(wave, b, 20);
            bus::spi_select(wave, b, true);
            bus::spi_word(wave, b, 0xA5, 0x5A);
            bus::spi_word(wave, b, 0x3C, 0xC3, 5);
            QTest::newRow("cs active at the capture's end")
                << lanes << wave
                << QStringList{"word mosi=A5 miso=5A", "transfer !CS am Ende der Aufzeichnung noch aktiv"};
        }
        {
            // Clock edges while CS is inactive are no bits.
            bus::Wave wave(0);
            wave.set(b.cs, true);
            bus::spi_word(wave, b, 0xFF, 0xFF, 3);
            bus::spi_select(wave, b, true);
            bus::spi_word(wave, b, 0xA5, 0x5A);
            bus::spi_select(wave, b, false);
            QTest::newRow("clock outside cs") << lanes << wave << QStringList{"word mosi=A5 miso=5A", "transfer"};
        }
        {
            // spi_select drives CS for an active-low line, so the active-high CS is set by hand
            // here.
            bus::SpiBus high = b;
            bus::Wave wave(0);
            bus::spi_idle(wave, high, 20);
            wave.set(high.cs, true).hold(10);
            bus::spi_word(wave, high, 0x42, 0x24);
            wave.set(high.cs, false).hold(10);
            QTest::newRow("cs active high") << lanes + QStringLiteral(":cs_polarity=active-high") << wave
                                            << QStringList{"word mosi=42 miso=24", "transfer"};
        }
        {
            bus::SpiBus lsb = b;
            lsb.lsb_first = true;
            // Sent and read lsb first, the values come back as sent, so the expected words equal
            // the msb-first ones.
            QTest::newRow("lsb first") << lanes + QStringLiteral(":bitorder=lsb-first") << two_words(lsb) << words + QStringList{"transfer"};
        }
        for (int size : {4, 12, 16, 1}) {
            bus::SpiBus sized = b;
            sized.wordsize = size;
            // Masked values: 4 bits give mosi 3 and miso C; 12 bits give 5C3 and A3C; 16 bits give
            // A5C3 and 5A3C; 1 bit gives 1 and 0. The second word swaps them.
            const std::uint64_t mask = (std::uint64_t(1) << size) - 1;
            const std::uint64_t out = 0xA5C3 & mask;
            const std::uint64_t in = 0x5A3C & mask;
            bus::Wave wave(0);
            wave.set(b.cs, true);
            bus::spi_select(wave, sized, true);
            bus::spi_word(wave, sized, out, in);
            bus::spi_word(wave, sized, in, out);
            bus::spi_select(wave, sized, false);
            // One hex digit per started group of 4 bits: 1 bit and 4 bits give 1 digit, 12 bits
            // give 3, 16 bits give 4.
            const int digits = (size + 3) / 4;
            const auto hex = [digits](std::uint64_t v) { return QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper(); };
            QTest::addRow("wordsize %d", size)
                << lanes + QStringLiteral(":wordsize=%1").arg(size) << wave
                << QStringList{QStringLiteral("word mosi=%1 miso=%2").arg(hex(out), hex(in)),
                               QStringLiteral("word mosi=%1 miso=%2").arg(hex(in), hex(out)), "transfer"};
        }
        {
            // 72 bits: 0x80 then 0x0123456789ABCDEF, msb first.
            std::vector<bool> bits;
            const QByteArray bytes = QByteArray::fromHex("800123456789ABCDEF");
            for (char byte : bytes) {
                for (int i = 7; i >= 0; --i)
                    bits.push_back((std::uint8_t(byte) >> i) & 1);
            }
            bus::Wave wave(0);
            wave.set(b.cs, true);
            bus::spi_select(wave, b, true);
            // An empty miso list puts 0 on miso for every bit, shown as 18 zero digits.
            bus::spi_bits(wave, b, bits, {});
            bus::spi_select(wave, b, false);
            QTest::newRow("72-bit word") << lanes + QStringLiteral(":wordsize=72") << wave
                                         << QStringList{"word mosi=800123456789ABCDEF miso=000000000000000000", "transfer"};
            // Read lsb first, the first bit sent becomes the lowest, so the whole 72-bit value is
            // mirrored: the last byte EF becomes F7 at the top and the first byte 80 becomes 01 at
            // the bottom.
            QTest::newRow("72-bit word, lsb first")
                << lanes + QStringLiteral(":wordsize=72:bitorder=lsb-first") << wave
                << QStringList{"word mosi=F7B3D591E6A2C48001 miso=000000000000000000", "transfer"};
        }
    }

    void spi()
    {
        QFETCH(QString, choice);
        QFETCH(bus::Wave, wave);
        QFETCH(QStringList, expected);
        QCOMPARE(descriptions(decoded(choice, wave)), expected);
    }

    // A word from its first sampling edge to one bit after its last; a
    // transfer from CS active to inactive.
    void spi_times()
    {
        bus::SpiBus b;
        bus::Wave wave(0);
        wave.set(b.cs, true).hold(20);
        wave.set(b.cs, false).hold(10);  // 20: selected
        bus::spi_word(wave, b, 0xA5, 0);  // bits 30..; sampled on 40, 60, ... 180
        wave.set(b.cs, true).hold(10);    // 200: released
        const auto frames = decoded(QStringLiteral("spi:clk=1:mosi=2:cs=4"), wave);
        QCOMPARE(frames.size(), std::size_t(2));
        QCOMPARE(frames[0].start, 40);
        QCOMPARE(frames[0].end, 200);
        QCOMPARE(frames[1].start, 20);
        QCOMPARE(frames[1].end, 200);
        // The wide value keeps its low 64 bits as a number too.
        bus::Wave wide(0);
        wide.set(b.cs, true);
        bus::spi_select(wide, b, true);
        bus::spi_bits(wide, b, std::vector<bool>(70, true), {});
        const auto wide_frames = decoded(QStringLiteral("spi:clk=1:mosi=2:cs=4:wordsize=70"), wide);
        QCOMPARE(wide_frames.size(), std::size_t(2));  // the word, the transfer still open at the end
        QCOMPARE(wide_frames[1].type, decode::FrameType::Transfer);
        QCOMPARE(wide_frames[0].mosi.bits, 70);
        // 70 bits fill 9 bytes with 2 bits to spare, so the top byte is 3F.
        QCOMPARE(wide_frames[0].mosi.wide, QByteArray::fromHex("3FFFFFFFFFFFFFFFFF"));
        QCOMPARE(wide_frames[0].mosi.number, ~std::uint64_t(0));
    }

    void i2c_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bus::Wave>("wave");
        QTest::addColumn<QStringList>("expected");
        // scl=1 and sda=2 are lanes 0 and 1, the I2cBus defaults.
        const QString lanes = QStringLiteral("i2c:scl=1:sda=2");
        const bus::I2cBus b;
        // The default Wave starts with every lane high, a released bus, and stays idle for 20
        // samples before the register read.
        const auto transaction = [&](double stretch) {
            bus::Wave wave;
            wave.hold(20);
            bus::i2c_register_read(wave, b, stretch);
            return wave;
        };
        // In the default shifted format the R/W bit is dropped: 0xA0 and 0xA1 are both address 50,
        // one write and one read.
        const QStringList shifted{"start", "address-write=50", "ack", "data-write=12", "ack", "repeated-start",
                                  "address-read=50", "ack", "data-read=34", "ack", "data-read=56", "nack", "stop"};
        QTest::newRow("write, repeated start, read, NACK") << lanes << transaction(0) << shifted;
        QStringList unshifted = shifted;
        unshifted[1] = QStringLiteral("address-write=A0");
        unshifted[6] = QStringLiteral("address-read=A1");
        QTest::newRow("unshifted address") << lanes + QStringLiteral(":address_format=unshifted") << transaction(0)
                                           << unshifted;
        // 300 extra low samples before each byte's first clock change no frame.
        QTest::newRow("clock stretching") << lanes << transaction(300) << shifted;
        {
            bus::Wave wave;
            wave.hold(20);
            bus::i2c_start(wave, b);
            // 0x90 and 0x91 give address 48, once with write and once with read.
            bus::i2c_byte(wave, b, 0x90, false);
            bus::i2c_stop(wave, b);
            bus::i2c_start(wave, b);
            bus::i2c_byte(wave, b, 0x91, true);
            bus::i2c_stop(wave, b);
            QTest::newRow("address NACKed, then a new start") << lanes << wave
                                                              << QStringList{"start", "address-write=48", "nack",
                                                                             "stop", "start", "address-read=48",
                                                                             "ack", "stop"};
        }
        {
            // SDA low and back while SCL is high: a repeated start; its
            // rise before the next clock edge is no stop. The byte cut by
            // the start is no byte.
            bus::Wave wave;
            wave.hold(20);
            bus::i2c_start(wave, b);
            bus::i2c_byte(wave, b, 0xA0, true);
            bus::i2c_bit(wave, b, true, 0, true);
            for (int i = 0; i < 8; ++i)
                bus::i2c_bit(wave, b, false);
            // i2c_stop raises SCL while SDA is still low, then raises SDA. That clock is the ninth
            // bit after the 8 zero bits, read as an ack, and the SDA rise that follows is the
            // stop.
            bus::i2c_stop(wave, b);
            QTest::newRow("SDA glitch while SCL high")
                << lanes << wave
                << QStringList{"start", "address-write=50", "ack", "repeated-start", "address-write=00", "ack", "stop"};
        }
        {
            // Clocks before the first start are no bits.
            bus::Wave wave;
            // SCL goes low first, then come 9 clocks whose SDA changes only while SCL is low, so
            // none of them looks like a start or a stop.
            wave.set(b.scl, false).hold(5);
            for (int i = 0; i < 9; ++i)
                bus::i2c_bit(wave, b, i % 2);
            bus::i2c_start(wave, b);
            // 0x22 is address 11, write.
            bus::i2c_byte(wave, b, 0x22, true);
            bus::i2c_stop(wave, b);
            QTest::newRow("clocks before the start") << lanes << wave
                                                     << QStringList{"start", "address-write=11", "ack", "stop"};
        }
        {
            // The first byte of a 10-bit address acknowledged, then a stop
            // before A7..A0, or the capture's end: a 7-bit address after all.
            bus::Wave wave;
            wave.hold(20);
            bus::i2c_start(wave, b);
            // 0xF6 and 0xF0 begin with 11110, the first byte of a 10-bit address; they are
            // expected as the 7-bit addresses 7B and 78.
            bus::i2c_byte(wave, b, 0xF6, true);
            bus::i2c_stop(wave, b);
            bus::i2c_start(wave, b);
            bus::i2c_byte(wave, b, 0xF0, true);
            // The capture ends 30 samples after the second address's ack, with no stop.
            wave.hold(30);
            QTest::newRow("10-bit address cut short")
                << lanes << wave
                << QStringList{"start", "address-write=7B", "ack", "stop", "start", "address-write=78", "ack"};
        }
    }

    void i2c()
    {
        QFETCH(QString, choice);
        QFETCH(bus::Wave, wave);
        QFETCH(QStringList, expected);
        QCOMPARE(descriptions(decoded(choice, wave)), expected);
    }

    void onewire_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bus::Wave>("wave");
        QTest::addColumn<QStringList>("expected");
        // owr=1 is lane 0; at the default 1 MHz, one microsecond is one sample.
        const QString lane = QStringLiteral("onewire:owr=1");
        bus::OnewireBus b;
        // A reset, with or without presence, then the command byte and a 0x44 byte, with 100 idle
        // samples on both sides.
        const auto command = [&](std::uint8_t code, bool presence = true) {
            bus::Wave wave;
            wave.hold(100);
            bus::onewire_reset(wave, b, presence);
            bus::onewire_byte(wave, b, code);
            bus::onewire_byte(wave, b, 0x44);
            wave.hold(100);
            return wave;
        };
        const struct {
            std::uint8_t code;
            const char* name;
        } commands[] = {{0x33, "Read ROM"}, {0x55, "Match ROM"}, {0xCC, "Skip ROM"}, {0xF0, "Search ROM"},
                        {0xEC, "Conditional Search ROM"}, {0xA5, "Resume"}};
        for (const auto& c : commands) {
            // Expected as the hex code with the command's name in quotes, followed by the next
            // byte as a plain byte.
            QTest::addRow("%s", c.name)
                << lane << command(c.code)
                << QStringList{"reset", "presence=1",
                               QStringLiteral("rom-command=%1 '%2'")
                                   .arg(QString::number(c.code, 16).toUpper(), QString::fromLatin1(c.name)),
                               "byte=44"};
        }
        // Without a presence pulse the presence frame reads 0, and the bytes are still decoded.
        QTest::newRow("no presence") << lane << command(0xCC, false)
                                     << QStringList{"reset", "presence=0", "rom-command=CC 'Skip ROM'", "byte=44"};
        // 0x99 is not in the ROM command table, so it is reported as a plain byte with an error;
        // the next byte is unaffected.
        QTest::newRow("no ROM command") << lane << command(0x99)
                                        << QStringList{"reset", "presence=1", "byte=99 !Unbekannter ROM-Befehl",
                                                       "byte=44"};
        {
            // Overdrive Skip ROM: the rest at overdrive speed, its resets
            // too; a reset of normal length brings normal speed back.
            bus::Wave wave;
            wave.hold(100);
            bus::onewire_reset(wave, b, true);
            bus::onewire_byte(wave, b, 0x3C);
            bus::OnewireBus fast = b;
            fast.overdrive = true;
            // After 0x3C the generator talks at overdrive speed, a tenth of the times, so its next
            // reset is 50 samples low; after 0x69 and 0x28 come a reset of normal length and
            // normal-speed bits.
            bus::onewire_byte(wave, fast, 0x44);
            bus::onewire_reset(wave, fast, true);
            bus::onewire_byte(wave, fast, 0x69);
            bus::onewire_byte(wave, fast, 0x28);
            bus::onewire_reset(wave, b, false);
            bus::onewire_byte(wave, b, 0x33);
            wave.hold(100);
            QTest::newRow("overdrive and back")
                << lane << wave
                << QStringList{"reset", "presence=1", "rom-command=3C 'Overdrive Skip ROM'", "byte=44", "reset",
                               "presence=1", "rom-command=69 'Overdrive Match ROM'", "byte=28", "reset",
                               "presence=0", "rom-command=33 'Read ROM'"};
            // Started in overdrive, the first reset of normal length is a
            // reset all the same.
            QTest::newRow("overdrive=yes") << lane + QStringLiteral(":overdrive=yes") << wave
                                           << QStringList{"reset", "presence=1", "rom-command=3C 'Overdrive Skip ROM'",
                                                          "byte=44", "reset", "presence=1",
                                                          "rom-command=69 'Overdrive Match ROM'", "byte=28", "reset",
                                                          "presence=0", "rom-command=33 'Read ROM'"};
        }
        {
            bus::Wave wave;
            wave.hold(100);
            // 0xCC before any reset is expected to produce no frame.
            bus::onewire_byte(wave, b, 0xCC);
            bus::onewire_reset(wave, b, true);
            // 200 samples low in a 250-sample slot is too long for a bit and too short for a
            // reset. It is expected as bit 0 with an error, and no byte frame follows it in the
            // expected list.
            bus::onewire_low(wave, b, 200, 250);
            bus::onewire_byte(wave, b, 0xCC);
            wave.hold(100);
            QTest::newRow("bits before a reset; a pulse too long for a bit")
                << lane << wave
                << QStringList{"reset", "presence=1", "bit=0 !Low zu lang für ein Bit, zu kurz für einen Reset"};
        }
    }

    void onewire()
    {
        QFETCH(QString, choice);
        QFETCH(bus::Wave, wave);
        QFETCH(QStringList, expected);
        // The bits of the bytes aside (onewire_bits_and_times has them).
        QCOMPARE(descriptions(decoded(choice, wave)).filter(QRegularExpression(QStringLiteral("^(?!bit=[01]$)"))),
                 expected);
    }

    // Bits read at 15 us (2 us at overdrive speed), the byte told before its
    // bits; reset, presence and bits with the lengths the bus gives them.
    void onewire_bits_and_times()
    {
        bus::OnewireBus b;
        bus::Wave wave;
        wave.hold(100);
        bus::onewire_reset(wave, b, true);  // 100..600 low, presence 630..750
        // Slots of 130 with lows of 14, 15, 1 and 119: read at 15, the first and third are 1 and
        // the others 0. With the first four ones of 0xFF they make F5, lsb first: 1,0,1,0,1,1,1,1.
        for (double low : {14.0, 15.0, 1.0, 119.0})
            bus::onewire_low(wave, b, low, 130);
        // The other 4 bits of 0xFF make no byte before the next reset.
        bus::onewire_byte(wave, b, 0xFF);
        bus::onewire_reset(wave, b, false);  // 2200..2700
        bus::onewire_bit(wave, b, false);
        const auto frames = decoded(QStringLiteral("onewire:owr=1"), wave);
        QStringList got = descriptions(frames);
        // Frame indices: 0 reset, 1 presence, 2 the byte, 3 to 14 the bits, 15 reset, 16 presence,
        // 17 the last bit.
        const QStringList expected = QStringList{"reset", "presence=1", "byte=F5 !Unbekannter ROM-Befehl", "bit=1",
                                                 "bit=0", "bit=1", "bit=0"}
                                     + repeated(QStringLiteral("bit=1"), 8)
                                     + QStringList{"reset", "presence=0", "bit=0"};
        QCOMPARE(got, expected);
        QCOMPARE(frames[0].start, 100);
        QCOMPARE(frames[0].end, 600);
        QCOMPARE(frames[1].start, 600);
        QCOMPARE(frames[1].end, 1080);  // the recovery time
        // The byte starts with its first bit's slot at 1120.
        QCOMPARE(frames[2].start, 1120);
        // The byte's eighth bit is the fourth bit of 0xFF. 0xFF starts at 1640 (1120 + 4 × 130),
        // its fourth slot at 1640 + 3 × 70, and a bit ends 60 after its start.
        QCOMPARE(frames[2].end, 1640 + 3 * 70 + 60);
        QCOMPARE(frames[3].end, 1120 + 60);     // a slot
        // The fourth pulse starts at 1120 + 3 × 130 and stays low for 119, beyond the 60 of a
        // slot, so the bit ends at its release.
        QCOMPARE(frames[6].end, 1120 + 390 + 119);  // a longer pulse
        // The second reset: 0xFF ends at 1640 + 8 × 70 = 2200, and the line stays low for 500, to
        // 2700.
        QCOMPARE(frames[16].start, 2700);
        QCOMPARE(frames[16].end, 2700 + 60);  // the presence window
    }

    // A slot may start right where the recovery time after a reset ends
    // (sigrok-cli 0.7.2 misses a slot that starts on that very sample).
    void onewire_slot_right_after_recovery()
    {
        bus::OnewireBus b;
        bus::Wave wave;
        wave.hold(10);
        // The reset is low from 10 to 490, presence runs from 520 to 620, and the line is released
        // until 970.
        wave.set(0, false).hold(480);
        wave.set(0, true).hold(30);
        wave.set(0, false).hold(100);
        wave.set(0, true).hold(350);  // 480 after the release
        bus::onewire_byte(wave, b, 0xCC);
        const auto frames = decoded(QStringLiteral("onewire:owr=1"), wave);
        // Only the byte-level frames are compared; Skip ROM appears only if the slot at 970 is
        // counted.
        QCOMPARE(descriptions(frames, false), (QStringList{"reset", "presence=1", "rom-command=CC 'Skip ROM'"}));
    }

    void bad_decoder_descriptions_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("error");
        // Each row gives a fragment that the Failure text must contain.
        QTest::newRow("unknown protocol") << "can:rx=1" << "unbekanntes Protokoll \"can\"";
        QTest::newRow("unknown role") << "spi:clk=1:sdo=2" << "spi kennt \"sdo\" nicht";
        QTest::newRow("unknown option") << "i2c:scl=1:sda=2:speed=400" << "i2c kennt \"speed\" nicht";
        QTest::newRow("value not a choice") << "spi:clk=1:mosi=2:cpol=2" << "cpol=2 geht nicht (möglich: 0, 1)";
        QTest::newRow("no NAME=VALUE") << "i2c:scl" << "\"scl\" ist keine Angabe NAME=WERT";
        // Lane numbers run from 1 to 8, so 9 names no lane; without a name list, DQ matches
        // nothing.
        QTest::newRow("lane 9") << "onewire:owr=9" << "Kanal \"9\" für owr gibt es nicht";
        QTest::newRow("channel name not there") << "onewire:owr=DQ" << "Kanal \"DQ\" für owr gibt es nicht";
        QTest::newRow("required role missing") << "i2c:scl=1" << "i2c braucht einen Kanal für sda";
        QTest::newRow("spi without clk") << "spi:mosi=1" << "spi braucht einen Kanal für clk";
        // spi needs clk and at least one of mosi and miso; uart needs one of rx and tx.
        QTest::newRow("spi without data lines") << "spi:clk=1:cs=2" << "spi braucht einen Kanal für mosi oder miso";
        QTest::newRow("uart without a line") << "uart:baudrate=9600" << "uart braucht einen Kanal für rx oder tx";
        QTest::newRow("onewire without its line") << "onewire:overdrive=yes" << "onewire braucht einen Kanal für owr";
        // wordsize must be a positive whole number; a value that is not a number at all has its
        // own message.
        QTest::newRow("wordsize 0") << "spi:clk=1:mosi=2:wordsize=0" << "wordsize=0 geht nicht";
        QTest::newRow("wordsize 2.5") << "spi:clk=1:mosi=2:wordsize=2.5" << "wordsize=2.5 geht nicht";
        QTest::newRow("wordsize no number") << "spi:clk=1:mosi=2:wordsize=acht" << "Die Option wordsize braucht eine Zahl";
        // 2000000 baud at the 1 MHz rate given to the parser is refused as too fast.
        QTest::newRow("baud rate too fast") << "uart:rx=1:baudrate=2000000" << "zu schnell";
    }

    void bad_decoder_descriptions()
    {
        QFETCH(QString, choice);
        QFETCH(QString, error);
        Recorder recorder;
        // Either parsing or building may throw; reaching QFAIL means neither of them refused the
        // choice.
        try {
            const decode::DecoderChoice parsed = decode::parse_decoder_choice(choice, {}, 1e6);
            decode::make_decoder(parsed, recorder);
            QFAIL("no failure");
        } catch (const Failure& failure) {
            // On a mismatch the message shows the actual failure text.
            QVERIFY2(failure.text().contains(error), qPrintable(failure.text()));
        }
    }

    // A channel given by the file's name for it.
    void channel_names()
    {
        // The name list resolves SCL by its index, 1; sda=8 is a number, counted from 1, so it is
        // lane 7.
        const decode::DecoderChoice choice = decode::parse_decoder_choice(QStringLiteral("i2c:scl=SCL:sda=8"),
                                                                    {"a", "SCL", "c"}, 1e6);
        QCOMPARE(choice.setup.lane("scl"), 1);
        QCOMPARE(choice.setup.lane("sda"), 7);
        // An option that is not given takes its default, shifted for the address format.
        QCOMPARE(choice.setup.option("address_format"), QStringLiteral("shifted"));
    }
};

QTEST_GUILESS_MAIN(DecoderTest)
#include "decoder_test.moc"
