// Frames as text lines and CSV rows: the columns, values of every width,
// names and German errors in UTF-8, CSV quoting, and times rounded to the
// nanosecond at whole and fractional rates, on both sides of the range that
// is formatted in integers.
#include "decode/frame_lines.h"

#include <QTest>

// Registers Frame with Qt's meta-type system so that addColumn and QFETCH below can carry whole
// frames as test data.
Q_DECLARE_METATYPE(decode::Frame)

namespace {

// Builds a frame with only its decoder, role, type and sample span set; every other field keeps
// the default that decode::Frame gives it.
decode::Frame frame(const char* decoder, const char* role, decode::FrameType type, std::int64_t start,
                    std::int64_t end)
{
    decode::Frame frame;
    frame.decoder = decoder;
    frame.role = role;
    frame.type = type;
    frame.start = start;
    frame.end = end;
    return frame;
}

// Takes the frame by value and returns the copy with its value set to the given number and width
// and no byte array, so the call can wrap a call to frame().
decode::Frame with_value(decode::Frame frame, std::uint64_t number, int bits)
{
    frame.value = {number, bits, {}};
    return frame;
}

}  // namespace

class FrameLinesTest : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a frame and a rate with the expected text line and CSV row, both without the
    // trailing newline; the CSV columns run decoder, role, type, start, end, time, duration, value
    // in decimal, MOSI, MISO, error.
    void text_and_csv_data()
    {
        using decode::FrameType;
        QTest::addColumn<decode::Frame>("frame");
        QTest::addColumn<double>("rate_hz");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("csv");

        // 304 samples at 1e6 Hz give 0.000304 s and the 8-sample span 0.000008 s; 0x41 shows as 41
        // 'A' in text and 65 in CSV, and the umlaut in the error must come through the UTF-8 bytes
        // intact.
        decode::Frame parity = with_value(frame("uart", "rx", FrameType::Data, 304, 312), 0x41, 8);
        parity.error = QStringLiteral("Paritätsfehler");
        QTest::newRow("error in UTF-8")
            << parity << 1e6
            << "0.000304                304  uart     rx    data           41 'A'  Fehler: Paritätsfehler"
            << "uart,rx,data,304,312,0.000304,0.000008,65,,,Paritätsfehler";
        // At 2e9 Hz one sample lasts 0.5 ns, which rounds up to the 0.000000001 duration, while
        // sample 0 prints a bare 0.
        QTest::newRow("sample 0, a half nanosecond rounded up")
            << with_value(frame("uart", "tx", FrameType::Data, 0, 1), 7, 8) << 2e9
            << "0                         0  uart     tx    data           07"
            << "uart,tx,data,0,1,0,0.000000001,7,,,";
        // Sample 1 at 272727 Hz is about 3.6667 µs, rounded to 0.000003667, and the 272726-sample
        // span gives 0.999996333; a 7-bit value still gets its character.
        QTest::newRow("the analyser's rate")
            << with_value(frame("i2c", "", FrameType::AddressWrite, 1, 272727), 0x50, 7) << 272727.0
            << "0.000003667               1  i2c            address-write  50 'P'"
            << "i2c,,address-write,1,272727,0.000003667,0.999996333,80,,,";
        // The rate 272727.27 differs from the previous row's only in its fraction, and sample 1
        // still rounds to the same nanosecond.
        QTest::newRow("a fractional rate") << frame("i2c", "", FrameType::Ack, 1, 2) << 272727.27
                                           << "0.000003667               1  i2c            ack"
                                           << "i2c,,ack,1,2,0.000003667,0.000003667,,,,";
        // Past 2^61 ns the integers could overflow: the long double takes over.
        QTest::newRow("far into a long capture")
            << frame("i2c", "", FrameType::Stop, 10'000'000'000, 10'000'000'003) << 272727.0
            << "36666.70333337  10000000000  i2c            stop"
            << "i2c,,stop,10000000000,10000000003,36666.70333337,0.000011,,,,";
        // At 1 Hz sample 10^10 is 10^10 s, that is 10^19 ns, yet the time and the 1 s duration
        // still come out as whole numbers with no decimal point.
        QTest::newRow("past 9e18 ns: printed from a double")
            << with_value(frame("uart", "rx", FrameType::Data, 10'000'000'000, 10'000'000'001), 0x20, 8) << 1.0
            << "10000000000     10000000000  uart     rx    data           20 ' '"
            << "uart,rx,data,10000000000,10000000001,10000000000,1,32,,,";

        // The sample number is longer than the width its text column is padded to, so only one
        // space follows the time and the line grows rather than losing digits.
        QTest::newRow("a sample number wider than its column")
            << frame("i2c", "", FrameType::Start, 1'234'567'890'123, 1'234'567'890'124) << 1e9
            << "1234.567890123 1234567890123  i2c            start"
            << "i2c,,start,1234567890123,1234567890124,1234.567890123,0.000000001,,,,";

        // A word carries MOSI and MISO instead of a value: the text shows both in hex, while the
        // CSV leaves the value column empty and gives 159 and 0 in decimal.
        decode::Frame word = frame("spi", "", FrameType::Word, 5, 13);
        word.mosi = {0x9f, 8, {}};
        word.miso = {0, 8, {}};
        QTest::newRow("SPI word") << word << 1e6 << "0.000005                  5  spi            word           MOSI 9F MISO 00"
                                  << "spi,,word,5,13,0.000005,0.000008,,159,0,";
        // With a byte array the 72-bit MOSI prints as all its bytes in hex, prefixed with 0x in
        // CSV, while the 4-bit MISO prints as a single hex digit.
        decode::Frame wide = frame("spi", "", FrameType::Word, 5, 77);
        wide.mosi = {0x0304, 72, QByteArray::fromHex("010000000000000304")};
        wide.miso = {0x1, 4, {}};
        QTest::newRow("a word wider than 64 bits")
            << wide << 1e6 << "0.000005                  5  spi            word           MOSI 010000000000000304 MISO 1"
            << "spi,,word,5,77,0.000005,0.000072,,0x010000000000000304,1,";

        // The name follows the value's character after one space in text; CSV has no column for
        // it.
        decode::Frame rom = with_value(frame("onewire", "", FrameType::RomCommand, 100, 900), 0x33, 8);
        rom.text = QStringLiteral("Read ROM");
        QTest::newRow("a value's name") << rom << 1e6
                                        << "0.0001                  100  onewire        rom-command    33 '3' Read ROM"
                                        << "onewire,,rom-command,100,900,0.0001,0.0008,51,,,";
        // A 1-bit value prints as one digit with no character, and in CSV the error holding a
        // comma and quotes is wrapped in quotes with each inner quote doubled.
        decode::Frame quoted = with_value(frame("onewire", "", FrameType::Bit, 100, 160), 1, 1);
        quoted.error = QStringLiteral("a, \"b\"");
        QTest::newRow("an error quoted in CSV") << quoted << 1e6
                                               << "0.0001                  100  onewire        bit            1  Fehler: a, \"b\""
                                               << "onewire,,bit,100,160,0.0001,0.00006,1,,,\"a, \"\"b\"\"\"";
    }

    // frame_line returns UTF-8 bytes ending in a newline; they are decoded before comparing so the
    // umlauts compare as characters.
    void text_and_csv()
    {
        QFETCH(decode::Frame, frame);
        QFETCH(double, rate_hz);
        QFETCH(QString, text);
        QFETCH(QString, csv);

        QCOMPARE(QString::fromUtf8(decode::frame_line(decode::FrameLines::Text, frame, rate_hz)), text + '\n');
        QCOMPARE(QString::fromUtf8(decode::frame_line(decode::FrameLines::Csv, frame, rate_hz)), csv + '\n');
    }

    // Lines appended one after another into one buffer, as a writer does.
    void appended_lines_follow_each_other()
    {
        // The buffer already holds a line of its own, which each append must leave in place,
        // adding its row after whatever is there.
        QByteArray buffer = "head\n";
        const decode::Frame first = with_value(frame("uart", "rx", decode::FrameType::Data, 1, 9), 0x41, 8);
        const decode::Frame second = frame("i2c", "", decode::FrameType::Start, 20, 21);
        decode::append_frame_line(buffer, decode::FrameLines::Csv, first, 1e6);
        decode::append_frame_line(buffer, decode::FrameLines::Csv, second, 1e6);
        QCOMPARE(buffer, QByteArray("head\n"
                                    "uart,rx,data,1,9,0.000001,0.000008,65,,,\n"
                                    "i2c,,start,20,21,0.00002,0.000001,,,,\n"));
    }
};

QTEST_GUILESS_MAIN(FrameLinesTest)
#include "frame_lines_test.moc"
