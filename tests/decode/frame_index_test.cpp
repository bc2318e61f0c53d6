// The frame index against the frames the decoders tell: every field of every
// frame comes back as it was told (errors, names, wide values, SPI's two
// lines, I2C's conditions), ordered by start with equal starts in the order
// found, also when decoders run side by side and rows arrive far out of
// order; the search for a start at the edges.
#include "bus_generator.h"
#include "decode/frame_index.h"
#include "decode/samples_decoding.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

namespace {

class Recorder final : public decode::FrameSink {
public:
    void frame(const decode::Frame& frame) override { frames.push_back(frame); }
    std::vector<decode::Frame> frames;
};

struct Driven {
    bus::Wave wave;
    std::uint8_t lanes;  // the lanes this wave drives
};

// Samples where each lane follows the wave that drives it (one that ends
// early keeps its last levels).
QByteArray combined(const std::vector<Driven>& waves)
{
    qsizetype length = 0;
    std::vector<QByteArray> bursts;
    for (const Driven& d : waves) {
        bursts.push_back(d.wave.burst(1e6).samples);
        length = std::max(length, bursts.back().size());
    }
    QByteArray samples(length, '\0');
    for (std::size_t w = 0; w < waves.size(); ++w) {
        const QByteArray& own = bursts[w];
        for (qsizetype s = 0; s < length; ++s) {
            const auto levels = std::uint8_t(own[std::min(s, own.size() - 1)]);
            samples[s] = char(std::uint8_t(samples[s]) | (levels & waves[w].lanes));
        }
    }
    return samples;
}

// What one decoder tells over the samples, in order of start (a stable
// sort: frames of equal start in the order told).
std::vector<decode::Frame> told(const QByteArray& samples, const QString& choice)
{
    Recorder recorder;
    const std::unique_ptr<decode::Decoder> decoder =
        decode::make_decoder(decode::parse_decoder_choice(choice, {}, 1e6), recorder);
    decode::ChangeFeeder feeder;
    feeder.add(*decoder);
    feeder.feed(reinterpret_cast<const std::uint8_t*>(samples.constData()), samples.size());
    feeder.end();
    std::stable_sort(recorder.frames.begin(), recorder.frames.end(),
                     [](const decode::Frame& a, const decode::Frame& b) { return a.start < b.start; });
    return recorder.frames;
}

QString described(const decode::FrameValue& value)
{
    return QStringLiteral("%1/%2/%3").arg(value.number, 0, 16).arg(value.bits).arg(QString::fromLatin1(value.wide.toHex()));
}

QString described(const decode::Frame& f)
{
    return QStringLiteral("%1-%2 %3 %4 %5 v=%6 mosi=%7 miso=%8 '%9' !%10")
        .arg(f.start)
        .arg(f.end)
        .arg(QString::fromLatin1(f.decoder), QString::fromLatin1(f.role),
             QString::fromLatin1(decode::frame_type_name(f.type)), described(f.value), described(f.mosi),
             described(f.miso), f.text)
        .arg(f.error);
}

// Empty when the two are the same in every field.
QString difference(const decode::Frame& got, const decode::Frame& wanted)
{
    const QString a = described(got);
    const QString b = described(wanted);
    return a == b ? QString() : QStringLiteral("got %1, wanted %2").arg(a, b);
}

decode::Frame made(std::int64_t start, std::int64_t end, std::uint64_t value)
{
    decode::Frame f;
    f.start = start;
    f.end = end;
    f.decoder = "uart";
    f.role = "rx";
    f.value = {value, 8, {}};
    return f;
}

bus::Wave uart_traffic(const bus::UartLine& line, int bytes, quint32 seed)
{
    QRandomGenerator random(seed);
    bus::Wave wave;
    bus::uart_idle(wave, line, 1 + line.lane);
    for (int i = 0; i < bytes; ++i) {
        bus::uart_frame(wave, line, random.bounded(256u), i % 17 == 5, i % 29 == 7);
        bus::uart_idle(wave, line, random.bounded(3));
    }
    return wave;
}

bus::Wave spi_traffic(const bus::SpiBus& bus, int transfers, bool left_open)
{
    bus::Wave wave(0);
    wave.set(bus.cs, true);
    for (int t = 0; t < transfers; ++t) {
        bus::spi_select(wave, bus, true);
        for (int w = 0; w < 4; ++w)
            bus::spi_word(wave, bus, std::uint64_t(0x5A + t + w), std::uint64_t(0xA5 ^ (t * 7 + w)));
        bus::spi_select(wave, bus, false);
        bus::spi_idle(wave, bus, 30);
    }
    if (left_open) {
        bus::spi_select(wave, bus, true);
        bus::spi_word(wave, bus, 0x77, 0x88);
    }
    return wave;
}

bus::Wave i2c_traffic(const bus::I2cBus& bus, int reads)
{
    bus::Wave wave;
    for (int r = 0; r < reads; ++r)
        bus::i2c_register_read(wave, bus, r % 3);
    bus::i2c_start(wave, bus);
    bus::i2c_byte(wave, bus, 0xA0, false);  // no one answers
    bus::i2c_stop(wave, bus);
    return wave;
}

bus::Wave onewire_traffic()
{
    bus::OnewireBus b;
    bus::Wave wave;
    wave.hold(100);
    for (std::uint8_t command : {0xCC, 0x99, 0x33}) {
        bus::onewire_reset(wave, b, true);
        bus::onewire_byte(wave, b, command);
        bus::onewire_byte(wave, b, 0x44);
    }
    bus::onewire_reset(wave, b, false);
    wave.hold(100);
    return wave;
}

// A 72-bit word, then the transfer left open at the end.
bus::Wave spi_wide_word()
{
    bus::SpiBus b;
    b.cs = 3;
    bus::Wave wave(0);
    wave.set(b.cs, true);
    bus::spi_select(wave, b, true);
    std::vector<bool> bits;
    for (char byte : QByteArray::fromHex("800123456789ABCDEF"))
        for (int i = 7; i >= 0; --i)
            bits.push_back((std::uint8_t(byte) >> i) & 1);
    bus::spi_bits(wave, b, bits, bits);
    return wave;
}

}  // namespace

Q_DECLARE_METATYPE(std::vector<Driven>)

class FrameIndexTest : public QObject {
    Q_OBJECT
private slots:
    void round_trip_data()
    {
        QTest::addColumn<std::vector<Driven>>("waves");
        QTest::addColumn<QStringList>("choices");
        bus::UartLine rx;
        bus::UartLine tx;
        tx.lane = 1;
        rx.parity = tx.parity = 'e';
        bus::SpiBus spi;
        spi.clk = 2;
        spi.mosi = 3;
        spi.miso = 4;
        spi.cs = 5;
        bus::I2cBus i2c;
        i2c.scl = 6;
        i2c.sda = 7;
        const QString uart = QStringLiteral("uart:rx=1:tx=2:baudrate=100000:parity=even");
        const QString spi_choice = QStringLiteral("spi:clk=3:mosi=4:miso=5:cs=6");
        const QString i2c_choice = QStringLiteral("i2c:scl=7:sda=8");
        QTest::newRow("uart, errors on two lines")
            << std::vector<Driven>{{uart_traffic(rx, 300, 1), 0x01}, {uart_traffic(tx, 300, 2), 0x02}}
            << QStringList{uart};
        QTest::newRow("spi, transfers after their words, one left open")
            << std::vector<Driven>{{spi_traffic(spi, 200, true), 0x3C}} << QStringList{spi_choice};
        QTest::newRow("spi, a wide word on both lines")
            << std::vector<Driven>{{spi_wide_word(), 0x0F}}
            << QStringList{QStringLiteral("spi:clk=1:mosi=2:miso=3:cs=4:wordsize=72")};
        QTest::newRow("i2c, conditions and a nack")
            << std::vector<Driven>{{i2c_traffic(i2c, 40), 0xC0}} << QStringList{i2c_choice};
        QTest::newRow("onewire, named and unknown commands")
            << std::vector<Driven>{{onewire_traffic(), 0x01}} << QStringList{QStringLiteral("onewire:owr=1")};
        // Thousands of frames from four decoders at once: each one's
        // frames come in runs after the others', so rows arrive out of
        // order and are merged in many times over.
        QTest::newRow("four decoders side by side, two on one lane")
            << std::vector<Driven>{{uart_traffic(rx, 3000, 3), 0x01},
                                   {uart_traffic(tx, 3000, 4), 0x02},
                                   {spi_traffic(spi, 600, false), 0x3C},
                                   {i2c_traffic(i2c, 220), 0xC0}}
            << QStringList{uart, spi_choice, i2c_choice, QStringLiteral("uart:rx=2:baudrate=100000:parity=even")};
    }
    void round_trip()
    {
        QFETCH(std::vector<Driven>, waves);
        QFETCH(QStringList, choices);
        const QByteArray samples = combined(waves);
        std::vector<decode::DecoderChoice> parsed;
        for (const QString& choice : choices)
            parsed.push_back(decode::parse_decoder_choice(choice, {}, 1e6));
        const std::atomic<bool> go_on{false};
        const decode::SamplesDecoding decoding = decode::decode_samples(samples, parsed, 1e6, go_on);
        const decode::FrameIndex& index = decoding.frames;
        QVERIFY(decoding.failures.isEmpty());

        std::size_t total = 0;
        for (int d = 0; d < choices.size(); ++d) {
            const std::vector<decode::Frame> wanted = told(samples, choices[d]);
            QVERIFY(!wanted.empty());
            total += wanted.size();
            // The decoder's own rows, in the index's order, are its frames
            // in order of start.
            std::size_t next = 0;
            for (std::size_t row = 0; row < index.size(); ++row) {
                if (index.decoder(row) != d)
                    continue;
                QVERIFY2(next < wanted.size(), qPrintable(described(index.at(row))));
                const decode::Frame got = index.at(row);
                const QString differs = difference(got, wanted[next]);
                QVERIFY2(differs.isEmpty(), qPrintable(QStringLiteral("decoder %1, frame %2: ").arg(d).arg(next) + differs));
                // The light getters read what at() builds.
                QCOMPARE(index.start(row), got.start);
                QCOMPARE(index.end(row), got.end);
                QCOMPARE(index.type(row), got.type);
                QCOMPARE(QByteArray(index.role(row)), QByteArray(got.role));
                QCOMPARE(QByteArray(index.decoder_name(row)), QByteArray(got.decoder));
                QCOMPARE(index.has_error(row), !got.error.isEmpty());
                QCOMPARE(described(index.value(row)), described(got.value));
                QCOMPARE(index.error(row), got.error);
                QCOMPARE(index.text(row), got.text);
                const std::array<const decode::FrameValue*, 3> values{&got.value, &got.mosi, &got.miso};
                const auto one_is = [&](std::uint64_t number) {
                    return std::any_of(values.begin(), values.end(), [&](const decode::FrameValue* v) {
                        return v->present() && v->bits <= 64 && v->number == number;
                    });
                };
                for (const decode::FrameValue* v : values)
                    QCOMPARE(index.has_number(row, v->number), one_is(v->number));
                ++next;
            }
            QCOMPARE(next, wanted.size());
        }
        QCOMPARE(index.size(), total);
        for (std::size_t row = 1; row < index.size(); ++row)
            QVERIFY2(index.start(row - 1) <= index.start(row), qPrintable(QString::number(row)));
    }

    // What rows seldom hold: a frame longer than 32 bits of samples or one
    // ending before it starts, all three values at once, a wide value with
    // a name and an error, more distinct errors than a row's number holds.
    void rare_parts()
    {
        std::vector<decode::Frame> frames;
        decode::Frame longest = made(5, std::int64_t(1) << 40, 0x41);
        longest.type = decode::FrameType::Break;
        frames.push_back(longest);
        frames.push_back(made(7, 3, 0x42));
        decode::Frame three = made(9, 20, 0x43);
        three.decoder = "spi";
        three.role = "";
        three.type = decode::FrameType::Word;
        three.mosi = {~std::uint64_t(0), 64, {}};
        three.miso = {1, 1, {}};
        frames.push_back(three);
        decode::Frame wide = three;
        wide.value = {};
        wide.mosi = {0x0123456789ABCDEF, 72, QByteArray::fromHex("800123456789ABCDEF")};
        wide.text = QStringLiteral("Breit");
        wide.error = QStringLiteral("CS am Ende der Aufzeichnung noch aktiv");
        frames.push_back(wide);
        for (int i = 0; i < 70'000; ++i) {
            decode::Frame f = made(100 + i, 101 + i, std::uint64_t(i) & 0xFF);
            f.error = QStringLiteral("Fehler %1").arg(i % 66'000);
            frames.push_back(f);
        }
        decode::FrameIndex index;
        for (const decode::Frame& f : frames)
            index.add(0, f);
        index.finish();
        QCOMPARE(index.size(), frames.size());
        for (std::size_t row = 0; row < frames.size(); ++row) {
            const QString differs = difference(index.at(row), frames[row]);
            QVERIFY2(differs.isEmpty(), qPrintable(QStringLiteral("row %1: ").arg(row) + differs));
        }
        QCOMPARE(index.error(3), wide.error);
        QCOMPARE(index.text(3), wide.text);
        QVERIFY(index.has_number(2, 1));  // the value kept aside
        QVERIFY(!index.has_number(3, wide.mosi.number));  // wide values are not numbers
        QCOMPARE(index.error(frames.size() - 1), frames.back().error);  // one kept aside
        QCOMPARE(index.end(0), std::int64_t(1) << 40);
        QCOMPARE(index.end(1), std::int64_t(3));
    }

    // Frames of many decoders at random starts, many of them equal, one
    // told last that starts first: ordered by start, and among equal starts
    // in the order added, as a stable sort of them orders them.
    void order_of_equal_starts()
    {
        QRandomGenerator random(7);
        std::vector<std::pair<int, decode::Frame>> added;
        for (int i = 0; i < 20'000; ++i) {
            const std::int64_t start = std::int64_t(i / 3) + random.bounded(40);
            added.push_back({random.bounded(5), made(start, start + 1 + random.bounded(30), std::uint64_t(i))});
            added.back().second.value.bits = 16;
        }
        added.push_back({2, made(0, 1000, 0xFFFF)});
        decode::FrameIndex index;
        for (const auto& [decoder, frame] : added)
            index.add(decoder, frame);
        index.finish();
        std::stable_sort(added.begin(), added.end(),
                         [](const auto& a, const auto& b) { return a.second.start < b.second.start; });
        QCOMPARE(index.size(), added.size());
        for (std::size_t row = 0; row < added.size(); ++row) {
            QCOMPARE(index.decoder(row), added[row].first);
            QCOMPARE(index.value(row).number, added[row].second.value.number);
            QCOMPARE(index.end(row), added[row].second.end);
        }
    }

    void first_starting_from_data()
    {
        QTest::addColumn<qint64>("sample");
        QTest::addColumn<int>("row");
        // Rows start at 10, 20, 20, 20, 35.
        QTest::newRow("before the first") << qint64(-5) << 0;
        QTest::newRow("at the first") << qint64(10) << 0;
        QTest::newRow("just after the first") << qint64(11) << 1;
        QTest::newRow("at a run of equal starts: its first") << qint64(20) << 1;
        QTest::newRow("between") << qint64(21) << 4;
        QTest::newRow("at the last") << qint64(35) << 4;
        QTest::newRow("after the last") << qint64(36) << 5;
    }
    void first_starting_from()
    {
        QFETCH(qint64, sample);
        QFETCH(int, row);
        decode::FrameIndex index;
        QCOMPARE(index.first_starting_from(sample), std::size_t(0));
        for (std::int64_t start : {20, 35, 10, 20, 20})
            index.add(0, made(start, start + 5, 0));
        index.finish();
        QCOMPARE(index.first_starting_from(sample), std::size_t(row));
    }
};

QTEST_GUILESS_MAIN(FrameIndexTest)
#include "frame_index_test.moc"
