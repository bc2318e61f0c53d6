// Our decoders and sigrok-cli's on the same sessions: waves of known
// contents (bus_generator.h) written as .sr files, decoded by both, and the
// frames compared: what each is (value, role, error), their order, and start
// and end within one bit time. sigrok-cli runs as a program of its own; the
// test skips where it is missing.
//
// Where the two differ by design, the translation of sigrok's lines below
// says so: a UART break, which sigrok-cli also reports as a zero byte with a
// parity and a framing error, is one frame for us, and its end (the line
// going high again for sigrok-cli, the frame's last bit for us) is not
// compared.
#include "bus_generator.h"
#include "decode/protocols.h"
#include "files/interchange.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// Registers bus::Wave as a metatype so the QTest data columns and QFETCH in same_frames can carry
// a whole wave per row.
Q_DECLARE_METATYPE(bus::Wave)

namespace {

// One frame in a form both decoders can be brought to: start and end are sample numbers, and
// everything else is folded into one text, so frames from our decoder and from sigrok-cli compare
// as plain strings.
struct Item {
    std::int64_t start;
    std::int64_t end;
    QString what;  // "data/rx=41 !Paritätsfehler", "mosi=A5", "transfer", "rom-command=CC", ...
};

// Normalises hex text so both sides spell a value alike: it uppercases and drops leading zeros but
// keeps at least one digit, e.g. "0a5" becomes "A5" and "000" becomes "0".
QString number(QString hex)
{
    hex = hex.toUpper();
    while (hex.size() > 1 && hex.startsWith(QLatin1Char('0')))
        hex.remove(0, 1);
    return hex;
}

// Collects our decoder's frames as Items, using the same texts that sigrok_item builds from
// sigrok-cli's lines.
class Recorder final : public decode::FrameSink {
public:
    void frame(const decode::Frame& frame) override
    {
        using decode::FrameType;
        QString what;
        switch (frame.type) {
        // A data frame with role rx and value 0x41 becomes "data/rx=41".
        case FrameType::Data: what = QStringLiteral("data/%1=%2").arg(QString::fromLatin1(frame.role), number(frame.value.hex())); break;
        case FrameType::Break: what = QStringLiteral("break/%1").arg(QString::fromLatin1(frame.role)); break;
        // An SPI word gives one item per direction that is present, both with the word's start and
        // end. It returns early, so no error suffix is added, because sigrok-cli reports each
        // direction in a run of its own.
        case FrameType::Word:
            if (frame.mosi.present())
                items.push_back({frame.start, frame.end, QStringLiteral("mosi=") + number(frame.mosi.hex())});
            if (frame.miso.present())
                items.push_back({frame.start, frame.end, QStringLiteral("miso=") + number(frame.miso.hex())});
            return;
        case FrameType::RomCommand: what = QStringLiteral("rom-command=") + number(frame.value.hex()); break;
        // Any other frame type is named by frame_type_name, with "=HEX" when it has a value. These
        // names must equal the words sigrok_item produces ("start", "ack", "address-write=…"), or
        // the comparison fails.
        default:
            what = QString::fromLatin1(decode::frame_type_name(frame.type));
            if (frame.value.present())
                what += QLatin1Char('=') + number(frame.value.hex());
        }
        // An error is appended as " !TEXT". sigrok_item attaches the same suffixes when sigrok-cli
        // reports the error on a separate line.
        if (!frame.error.isEmpty())
            what += QStringLiteral(" !") + frame.error;
        items.push_back({frame.start, frame.end, what});
    }
    std::vector<Item> items;
};

// One sigrok-cli line ("START-END uart-1: TEXT") as an item; false for
// lines that have no frame of ours (R/W bits, speed notes, warnings).
bool sigrok_item(const QString& line, const QString& role, std::vector<Item>& items)
{
    // A line as printed with --protocol-decoder-samplenum: "START-END decoder: TEXT", where START
    // and END are sample numbers. The pattern is static, so it is compiled only once.
    static const QRegularExpression form(QStringLiteral("^(\\d+)-(\\d+) [\\w-]+: (.*)$"));
    const QRegularExpressionMatch match = form.match(line);
    if (!match.hasMatch())
        return false;
    const std::int64_t start = match.captured(1).toLongLong();
    const std::int64_t end = match.captured(2).toLongLong();
    const QString text = match.captured(3);
    QRegularExpressionMatch m;
    // Matches the annotation text against a pattern and keeps the result in m. Every call
    // overwrites m, so capture groups must be read right after the call that matched.
    const auto is = [&](const char* pattern) {
        m = QRegularExpression(QString::fromLatin1(pattern)).match(text);
        return m.hasMatch();
    };
    QString what;
    if (role == QLatin1String("rx") || role == QLatin1String("tx")) {
        // These lines come after the data line they belong to, so they are attached to the last
        // item; this relies on the data line having been read first.
        if (is("^Parity error$") || is("^Frame error$")) {
            // Told after the frame it belongs to; a framing error wins.
            QString& last = items.back().what;
            // The first error found is written as a parity error. A framing error then cuts the
            // item back to its part before the first space and puts its own text there, e.g.
            // "data/rx=0 !Paritätsfehler" becomes "data/rx=0 !Rahmenfehler (Stoppbit)".
            if (!last.contains(QLatin1Char('!')))
                last += QStringLiteral(" !Paritätsfehler");
            if (text.startsWith(QLatin1String("Frame")))
                last = last.section(QLatin1Char(' '), 0, 0) + QStringLiteral(" !Rahmenfehler (Stoppbit)");
            return true;
        }
        // A break becomes "break/rx" or "break/tx". Any line that is neither a break nor a plain
        // hex value, such as a warning, is dropped.
        if (is("^Break condition$")) {
            what = QStringLiteral("break/") + role;
        } else if (is("^([0-9A-F]+)$")) {
            what = QStringLiteral("data/%1=%2").arg(role, number(m.captured(1)));
        } else {
            return false;
        }
    } else if (role == QLatin1String("mosi") || role == QLatin1String("miso")) {
        // Only a single hex word with a nonzero span and no space in its text counts as an SPI
        // item. Every other line of these runs is dropped.
        if (is("^([0-9A-F]+)$") && end - start > 0 && !text.contains(QLatin1Char(' ')))
            what = role + QLatin1Char('=') + number(m.captured(1));
        else
            return false;
    } else if (role == QLatin1String("transfer")) {
        what = QStringLiteral("transfer");
    } else if (is("^Start repeat$")) {
        what = QStringLiteral("repeated-start");
    } else if (is("^Start$")) {
        what = QStringLiteral("start");
    } else if (is("^Stop$")) {
        what = QStringLiteral("stop");
    } else if (is("^ACK$")) {
        what = QStringLiteral("ack");
    } else if (is("^NACK$")) {
        what = QStringLiteral("nack");
    } else if (is("^(Address|Data) (read|write): ([0-9A-F]+)$")) {
        what = QStringLiteral("%1-%2=%3").arg(m.captured(1).toLower(), m.captured(2), number(m.captured(3)));
    } else if (is("^Reset$")) {
        what = QStringLiteral("reset");
    } else if (is("^Presence: (true|false)$")) {
        // Presence true or false becomes "presence=1" or "presence=0".
        what = QStringLiteral("presence=") + (m.captured(1) == QLatin1String("true") ? "1" : "0");
    } else if (is("^Bit: ([01])$")) {
        what = QStringLiteral("bit=") + m.captured(1);
    } else if (is("^ROM command: 0x([0-9a-f]{2}) ")) {
        what = QStringLiteral("rom-command=") + number(m.captured(1));
    } else if (is("^Data: 0x([0-9a-f]{2})$")) {
        what = QStringLiteral("byte=") + number(m.captured(1));
    } else {
        return false;
    }
    items.push_back({start, end, what});
    return true;
}

// sigrok-cli's I2C decoder takes the first byte of a 10-bit address
// (11110 A9 A8 R/W) for a 7-bit address and A7..A0 for data, which is
// wrong; ours gives the 10-bit address. Its lines (in the order it tells
// them) become ours here: the two bytes one address frame, and a read
// addressed by the first byte alone the address written last.
void ten_bit_addresses(std::vector<Item>& items, bool shifted)
{
    // Matches the address items that sigrok_item made from I2C lines.
    static const QRegularExpression header(QStringLiteral("^address-(read|write)=([0-9A-F]+)$"));
    // The last 10-bit address built from a write (A9..A0). It stays -1 until a write header
    // followed by its second byte has been seen.
    int last = -1;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QRegularExpressionMatch m = header.match(items[i].what);
        if (!m.hasMatch())
            continue;
        const int value = m.captured(2).toInt(nullptr, 16);
        // Rebuilds the header byte as it was on the wire. In shifted form sigrok-cli gives the
        // address without the R/W bit, so 0x7A becomes 0xF4. In unshifted form it includes that
        // bit, so bit 0 is cleared: 0xF4 and 0xF5 both give 0xF4.
        const int first_byte = shifted ? value << 1 : value & ~1;
        // A 10-bit header has 11110 in its top five bits. Every other address is left as a 7-bit
        // address.
        if ((first_byte & 0xF8) != 0xF0)
            continue;
        // A9 and A8 sit in bits 2..1 of the header, e.g. 0xF4 gives (0xF4 >> 1) & 3 = 2.
        const int high = (first_byte >> 1) & 3;
        const bool write = m.captured(1) == QLatin1String("write");
        // A read sends the header alone. If its A9..A8 equal those of the last write, it is
        // rewritten as that full address (0x2A5 in the 10-bit row); otherwise it stays as
        // sigrok-cli gave it.
        if (!write) {
            if (last >= 0 && last >> 8 == high)
                items[i].what = QStringLiteral("address-read=") + QString::number(last, 16).toUpper();
            continue;
        }
        // Acknowledged, then A7..A0.
        if (i + 2 < items.size() && items[i + 1].what == QLatin1String("ack")
            && items[i + 2].what.startsWith(QLatin1String("data-write="))) {
            // Joins A9..A8 with the byte written after the ACK, e.g. 2 << 8 | 0xA5 = 0x2A5.
            last = high << 8 | items[i + 2].what.section(QLatin1Char('='), 1).toInt(nullptr, 16);
            items[i].what = QStringLiteral("address-write=") + QString::number(last, 16).toUpper();
            // The address item is widened to end where the second byte ends, and that data item is
            // erased. The ACK at i + 1 stays, and the loop goes on from it.
            items[i].end = items[i + 2].end;
            items.erase(items.begin() + std::ptrdiff_t(i) + 2);
        }
    }
}

// Stable sort by start sample, with ties ordered by text. Items that share a start, such as the
// mosi and miso items of one SPI word, then line up the same way in both lists.
void sort_by_start(std::vector<Item>& items)
{
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.start != b.start ? a.start < b.start : a.what < b.what;
    });
}

// One line per item ("  START-END TEXT"), used to show both lists when a check fails.
QString listed(const std::vector<Item>& items)
{
    QString text;
    for (const Item& item : items)
        text += QStringLiteral("\n  %1-%2 %3").arg(item.start).arg(item.end).arg(item.what);
    return text;
}

// A row: what our decoder is given, sigrok-cli's runs ("DECODERS|ANNOTATIONS|ROLE"
// each, ROLE naming how its lines read), the wave and its rate, and one bit
// time in samples.
struct Row {
    QString ours;
    QStringList sigrok;
    bus::Wave wave;
    double rate_hz;
    double bit;
};

}  // namespace

// Data-driven test: same_frames_data adds one row per bus setup, and same_frames runs both
// decoders on that row's wave and compares their frames item by item.
class ReferenceTest : public QObject {
    Q_OBJECT

private slots:
    // QSKIP in initTestCase skips every row, so machines without sigrok-cli pass without running
    // anything.
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("sigrok-cli")).isEmpty())
            QSKIP("sigrok-cli is not installed");
        QVERIFY(folder_.isValid());
    }

    // The columns are declared first. The row helpers then add rows through add(), in the same
    // column order.
    void same_frames_data()
    {
        QTest::addColumn<QString>("ours");
        QTest::addColumn<QStringList>("sigrok");
        QTest::addColumn<bus::Wave>("wave");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("bit");
        uart_rows();
        spi_rows();
        i2c_rows();
        onewire_rows();
    }

    void same_frames()
    {
        QFETCH(QString, ours);
        QFETCH(QStringList, sigrok);
        QFETCH(bus::Wave, wave);
        QFETCH(double, rate);
        QFETCH(double, bit);

        // Each row writes its own file, named 1.sr, 2.sr, … by the counter files_, in the
        // temporary folder.
        const QString path = folder_.filePath(QStringLiteral("%1.sr").arg(++files_));
        write_burst(path, InterchangeFormat::Sigrok, wave.burst(rate));

        Recorder recorder;
        // Our decoder's text uses lanes counted from 1 and sigrok-cli's from 0 (see the row
        // helpers). Our decoder is fed the wave directly, and the .sr file is written only for
        // sigrok-cli.
        const decode::DecoderChoice choice = decode::parse_decoder_choice(ours, {}, rate);
        const std::unique_ptr<decode::Decoder> decoder = decode::make_decoder(choice, recorder);
        wave.drive(*decoder);
        std::vector<Item> got = recorder.items;
        // sigrok-cli's decoder tells no transfer whose CS is still active
        // when the capture ends; ours tells it, cut there with an error
        // (tests/decode/decoder_test.cpp), and is compared without it.
        std::erase_if(got, [](const Item& item) {
            return item.what == QLatin1String("transfer !CS am Ende der Aufzeichnung noch aktiv");
        });

        std::vector<Item> expected;
        // Each run has the form "DECODERS|ANNOTATIONS|ROLE". -P gets the decoder stack, -A chooses
        // which annotations are printed, and --protocol-decoder-samplenum puts sample numbers in
        // front, as the pattern in sigrok_item expects.
        for (const QString& run : sigrok) {
            const QStringList parts = run.split(QLatin1Char('|'));
            QProcess process;
            process.start(QStringLiteral("sigrok-cli"),
                          {QStringLiteral("-i"), path, QStringLiteral("-P"), parts[0], QStringLiteral("-A"), parts[1],
                           QStringLiteral("--protocol-decoder-samplenum")});
            // Allows sigrok-cli up to 60 s per run, and a nonzero exit code fails the row.
            QVERIFY(process.waitForFinished(60000));
            QCOMPARE(process.exitCode(), 0);
            std::vector<Item> items;
            for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n')))
                sigrok_item(line, parts[2], items);
            // I2C runs are rewritten for 10-bit addresses. The address is taken as shifted unless
            // the decoder options ask for the unshifted format.
            if (parts[2] == QLatin1String("i2c"))
                ten_bit_addresses(items, !parts[0].contains(QLatin1String("unshifted")));
            expected.insert(expected.end(), items.begin(), items.end());
        }
        // sigrok-cli reads a break also as a zero byte with a framing
        // error beginning with it; for us it is the break alone.
        for (const Item& item : std::vector<Item>(expected)) {
            if (!item.what.startsWith(QLatin1String("break/")))
                continue;
            // Removes every data item that starts inside the break. This is the zero byte
            // sigrok-cli reports for the break.
            std::erase_if(expected, [&](const Item& other) {
                return other.what.startsWith(QLatin1String("data/")) && other.start >= item.start && other.start < item.end;
            });
            // Strips any error suffix from breaks at this start, because the error lines
            // sigrok-cli prints after a break were attached to the break item.
            for (Item& other : expected) {
                if (other.start == item.start && other.what.startsWith(QLatin1String("break/")))
                    other.what = other.what.section(QLatin1Char(' '), 0, 0);
            }
        }
        // Both lists need the same order before they are compared pair by pair.
        sort_by_start(got);
        sort_by_start(expected);

        const QString both = QStringLiteral("\nours:%1\nsigrok-cli:%2").arg(listed(got), listed(expected));
        // An empty expected list fails the row, so a run that produced nothing cannot pass just
        // because both lists are empty.
        QVERIFY2(!expected.empty(), qPrintable(both));
        QVERIFY2(got.size() == expected.size(), qPrintable(both));
        for (std::size_t i = 0; i < got.size(); ++i) {
            QVERIFY2(got[i].what == expected[i].what, qPrintable(QStringLiteral("frame %1%2").arg(i).arg(both)));
            // Starts must agree within one bit time in samples, e.g. 1e6 / 115200 ≈ 8.7 samples
            // for 115200 baud at 1 MHz.
            QVERIFY2(std::abs(double(got[i].start - expected[i].start)) <= bit,
                     qPrintable(QStringLiteral("start of frame %1%2").arg(i).arg(both)));
            // The ends of breaks are not compared.
            if (got[i].what.startsWith(QLatin1String("break/")))
                continue;
            QVERIFY2(std::abs(double(got[i].end - expected[i].end)) <= bit,
                     qPrintable(QStringLiteral("end of frame %1%2").arg(i).arg(both)));
        }
    }

private:
    // Adds one row, using its name as the row tag. The values must follow the column order set in
    // same_frames_data.
    static void add(const QString& name, const QString& ours, const QStringList& sigrok, const bus::Wave& wave,
                    double rate, double bit)
    {
        QTest::newRow(qPrintable(name)) << ours << sigrok << wave << rate << bit;
    }

    static void uart_rows()
    {
        struct Case {
            const char* name;
            double rate;
            double baud;
            double skew;  // the sender's bit time against the nominal one
            bus::UartLine line;
            QString options;  // the decoders' options beyond the baud rate
        };
        // Builds a UartLine from the fields that differ between the cases; everything else keeps
        // UartLine's defaults.
        const auto line = [](int bits, char parity, double stop, bool msb, bool inverted) {
            bus::UartLine l;
            l.data_bits = bits;
            l.parity = parity;
            l.stop_bits = stop;
            l.msb_first = msb;
            l.inverted = inverted;
            return l;
        };
        const Case cases[] = {
            {"9600 baud at 272727 Hz", 272727, 9600, 1, line(8, 'n', 1, false, false), {}},
            {"19200 baud at 272727 Hz", 272727, 19200, 1, line(8, 'n', 1, false, false), {}},
            {"57600 baud at 272727 Hz", 272727, 57600, 1, line(8, 'n', 1, false, false), {}},
            {"115200 baud at 1 MHz", 1e6, 115200, 1, line(8, 'n', 1, false, false), {}},
            {"9600 baud at 24 MHz", 24e6, 9600, 1, line(8, 'n', 1, false, false), {}},
            {"2 % fast", 1e6, 57600, 0.98, line(8, 'n', 1, false, false), {}},
            {"2 % slow", 1e6, 57600, 1.02, line(8, 'n', 1, false, false), {}},
            {"5 data bits", 1e6, 38400, 1, line(5, 'n', 1, false, false), QStringLiteral(":data_bits=5")},
            {"7 data bits, even parity", 1e6, 38400, 1, line(7, 'e', 1, false, false),
             QStringLiteral(":data_bits=7:parity=even")},
            {"9 data bits", 1e6, 38400, 1, line(9, 'n', 1, false, false), QStringLiteral(":data_bits=9")},
            {"2 stop bits", 1e6, 38400, 1, line(8, 'n', 2, false, false), QStringLiteral(":stop_bits=2")},
            {"inverted", 1e6, 38400, 1, line(8, 'n', 1, false, true), QStringLiteral(":invert_rx=yes")},
            {"msb first", 1e6, 38400, 1, line(8, 'n', 1, true, false), QStringLiteral(":bit_order=msb-first")},
            {"odd parity", 2e6, 38400, 1, line(8, 'o', 1, false, false), QStringLiteral(":parity=odd")},
        };
        for (const Case& c : cases) {
            bus::UartLine l = c.line;
            // The sender's bit time in samples, e.g. 57600 baud at 1 MHz with skew 0.98 gives
            // 17.36 × 0.98 ≈ 17.01 samples. The decoders are still given the nominal baud rate.
            l.samples_per_bit = c.rate / c.baud * c.skew;
            bus::Wave wave;
            bus::uart_idle(wave, l, 3);
            // Limits every value to the data width, e.g. with 5 data bits the mask is 0x1F, so
            // 0x1FF is sent as 0x1F; with 9 bits it is sent whole.
            const unsigned mask = (1u << l.data_bits) - 1;
            for (unsigned value : {0x48u, 0x65u, 0x00u, 0x1FFu, 0x0Fu, 0x155u}) {
                // Only on lines with parity is 0x1FF sent with a parity fault. That gives both
                // decoders a parity error to report.
                const bool faulty = l.parity != 'n' && value == 0x1FFu;
                bus::uart_frame(wave, l, value & mask, faulty);
                // Only on lines with parity: after 0x0F comes a frame with a framing error,
                // followed by two bits of idle.
                if (value == 0x0Fu && l.parity != 'n')
                    bus::uart_frame(wave, l, 0x33, false, true);  // a framing error
                if (value == 0x0Fu && l.parity != 'n')
                    bus::uart_idle(wave, l, 2);
            }
            bus::uart_idle(wave, l, 3);
            // The break, the glitch and the frame after them are sent only on lines with parity or
            // an inverted line, that is in the rows "7 data bits, even parity", "inverted" and
            // "odd parity".
            if (l.parity != 'n' || l.inverted) {
                // Holds the line at its start-bit level for 20 nominal bit times, e.g. 20 × 1e6 /
                // 38400 ≈ 521 samples.
                wave.set(l.lane, l.inverted).hold(20 * c.rate / c.baud);  // a break
                bus::uart_idle(wave, l, 3);
                // The glitch lasts a quarter of a bit time, e.g. 1e6 / 38400 / 4 ≈ 6.5 samples.
                wave.set(l.lane, l.inverted).hold(c.rate / c.baud / 4);   // a glitch
                bus::uart_idle(wave, l, 3);
                bus::uart_frame(wave, l, 0x21 & mask);
                bus::uart_idle(wave, l, 3);
            }
            // Our decoder reads rx on lane 1 and sigrok-cli on lane 0. The tolerance is one
            // nominal bit time, rate / baud.
            const QString baud = QStringLiteral(":baudrate=%1").arg(c.baud);
            add(QStringLiteral("uart, %1").arg(QString::fromLatin1(c.name)), QStringLiteral("uart:rx=1") + baud + c.options,
                {QStringLiteral("uart:rx=0") + baud + c.options + QStringLiteral("|uart=rx-data:rx-break:rx-warnings:rx-parity-err|rx")},
                wave, c.rate, c.rate / c.baud);
        }
    }

    static void spi_rows()
    {
        // Builds one SPI row. Each word sends its value on mosi and the bitwise complement on
        // miso, both masked to the word size, e.g. 0xA5C3 at 8 bits sends 0xC3 and 0x3C.
        const auto row = [](const QString& name, bus::SpiBus b, const QString& options, bool cut) {
            bus::Wave wave(0);
            // With a CS lane, CS starts high before the idle clocks.
            if (b.cs >= 0)
                wave.set(b.cs, true);
            bus::spi_idle(wave, b, 30);
            bus::spi_select(wave, b, true);
            const std::uint64_t mask = (std::uint64_t(1) << b.wordsize) - 1;
            for (std::uint64_t value : {0xA5C3ull, 0x1234ull, 0xFFFFull, 0x0ull})
                bus::spi_word(wave, b, value & mask, ~value & mask);
            // Releases CS after half the bits of a word, then selects again and sends one whole
            // word.
            if (cut) {
                bus::spi_word(wave, b, 0x5555 & mask, 0, b.wordsize / 2);
                bus::spi_select(wave, b, false);
                bus::spi_select(wave, b, true);
                bus::spi_word(wave, b, 0x7777 & mask, 0x1111 & mask);
            }
            bus::spi_select(wave, b, false);
            bus::spi_idle(wave, b, 30);
            // sigrok-cli counts lanes from 0 and our decoder from 1, hence the +1 on our side.
            QString lanes = QStringLiteral("clk=%1:mosi=%2:miso=%3").arg(b.clk).arg(b.mosi).arg(b.miso);
            QString our_lanes = QStringLiteral("clk=%1:mosi=%2:miso=%3").arg(b.clk + 1).arg(b.mosi + 1).arg(b.miso + 1);
            if (b.cs >= 0) {
                lanes += QStringLiteral(":cs=%1").arg(b.cs);
                our_lanes += QStringLiteral(":cs=%1").arg(b.cs + 1);
            }
            const QString sigrok = QStringLiteral("spi:") + lanes + options;
            // One sigrok-cli run per annotation, with its role. The transfer run is added only
            // when there is a CS lane.
            QStringList runs{sigrok + QStringLiteral("|spi=mosi-data|mosi"), sigrok + QStringLiteral("|spi=miso-data|miso")};
            if (b.cs >= 0)
                runs << sigrok + QStringLiteral("|spi=mosi-transfer|transfer");
            // The sample rate is 1 MHz, and the tolerance is one clock period, 2 × b.half samples.
            add(QStringLiteral("spi, ") + name, QStringLiteral("spi:") + our_lanes + options, runs, wave, 1e6, 2 * b.half);
        };
        // The mode number holds CPOL in bit 1 and CPHA in bit 0, e.g. mode 2 is cpol 1, cpha 0.
        for (int mode = 0; mode < 4; ++mode) {
            bus::SpiBus b;
            b.cpol = mode >> 1;
            b.cpha = mode & 1;
            row(QStringLiteral("mode %1").arg(mode), b, QStringLiteral(":cpol=%1:cpha=%2").arg(b.cpol).arg(b.cpha), false);
        }
        bus::SpiBus b;
        b.cs = -1;
        row(QStringLiteral("no cs"), b, {}, false);
        // b keeps cs = 3 from here on: the word-size rows copy it, and the last row changes it
        // further.
        b.cs = 3;
        row(QStringLiteral("cs released mid-word"), b, {}, true);
        for (int size : {4, 7, 12, 16}) {
            bus::SpiBus sized = b;
            sized.wordsize = size;
            row(QStringLiteral("wordsize %1").arg(size), sized, QStringLiteral(":wordsize=%1").arg(size), false);
        }
        b.lsb_first = true;
        b.cpha = 1;
        row(QStringLiteral("lsb first, mode 1"), b, QStringLiteral(":bitorder=lsb-first:cpha=1"), false);

        // The capture ends with CS active, inside a word: both drop the word.
        bus::SpiBus open;
        // The second word stops after 5 bits with CS still active. Our decoder's open transfer
        // with its error is removed in same_frames before the comparison.
        open.cs = 3;
        bus::Wave wave(0);
        wave.set(open.cs, true);
        bus::spi_idle(wave, open, 30);
        bus::spi_select(wave, open, true);
        bus::spi_word(wave, open, 0xA5, 0x5A);
        bus::spi_word(wave, open, 0x3C, 0xC3, 5);
        const QString sigrok = QStringLiteral("spi:clk=0:mosi=1:miso=2:cs=3");
        add(QStringLiteral("spi, cs active at the capture's end"), QStringLiteral("spi:clk=1:mosi=2:miso=3:cs=4"),
            {sigrok + QStringLiteral("|spi=mosi-data|mosi"), sigrok + QStringLiteral("|spi=miso-data|miso"),
             sigrok + QStringLiteral("|spi=mosi-transfer|transfer")},
            wave, 1e6, 2 * open.half);
    }

    static void i2c_rows()
    {
        // The I2C rows use 1 MHz and a tolerance of 20 samples. SCL and SDA are lanes 1 and 2 for
        // us and 0 and 1 for sigrok-cli.
        const auto row = [](const QString& name, const bus::Wave& wave, const QString& options) {
            add(QStringLiteral("i2c, ") + name, QStringLiteral("i2c:scl=1:sda=2") + options,
                {QStringLiteral("i2c:scl=0:sda=1") + options +
                 QStringLiteral("|i2c=start:repeat-start:stop:ack:nack:address-read:address-write:data-read:data-write|i2c")},
                wave, 1e6, 20);
        };
        const bus::I2cBus b;
        // Builds a register read with the given stretch, then a second transfer whose byte 0x90
        // nobody acknowledges, then a stop.
        const auto transaction = [&](double stretch) {
            bus::Wave wave;
            wave.hold(20);
            bus::i2c_register_read(wave, b, stretch);
            bus::i2c_start(wave, b);
            bus::i2c_byte(wave, b, 0x90, false);
            bus::i2c_stop(wave, b);
            return wave;
        };
        row(QStringLiteral("repeated start, read, NACK"), transaction(0), {});
        row(QStringLiteral("unshifted"), transaction(0), QStringLiteral(":address_format=unshifted"));
        // The same transfer with stretch 200, which is passed to i2c_register_read.
        row(QStringLiteral("clock stretching"), transaction(200), {});
        bus::Wave glitch;
        glitch.hold(20);
        bus::i2c_start(glitch, b);
        bus::i2c_byte(glitch, b, 0xA0, true);
        bus::i2c_bit(glitch, b, true, 0, true);
        for (int i = 0; i < 8; ++i)
            bus::i2c_bit(glitch, b, i % 2);
        bus::i2c_stop(glitch, b);
        bus::i2c_start(glitch, b);
        bus::i2c_byte(glitch, b, 0x22, true);
        bus::i2c_stop(glitch, b);
        row(QStringLiteral("SDA glitch while SCL high"), glitch, {});

        // 10-bit address 0x2A5 written, then read after a repeated start;
        // a 10-bit header nobody acknowledges stays a 7-bit address.
        const auto ten_bit = [&] {
            bus::Wave wave;
            wave.hold(20);
            bus::i2c_start(wave, b);
            bus::i2c_byte(wave, b, 0xF4, true);
            bus::i2c_byte(wave, b, 0xA5, true);
            bus::i2c_byte(wave, b, 0x3C, true);
            bus::i2c_stop(wave, b);
            bus::i2c_start(wave, b);
            bus::i2c_byte(wave, b, 0xF4, true);
            bus::i2c_byte(wave, b, 0xA5, true);
            bus::i2c_start(wave, b);
            bus::i2c_byte(wave, b, 0xF5, true);
            bus::i2c_byte(wave, b, 0x81, false);
            bus::i2c_stop(wave, b);
            bus::i2c_start(wave, b);
            bus::i2c_byte(wave, b, 0xF2, false);
            bus::i2c_stop(wave, b);
            return wave;
        };
        row(QStringLiteral("10-bit address"), ten_bit(), {});
        // The same wave in unshifted form, which exercises the other branch of ten_bit_addresses'
        // header rebuild.
        row(QStringLiteral("10-bit address, unshifted"), ten_bit(), QStringLiteral(":address_format=unshifted"));
    }

    static void onewire_rows()
    {
        // sigrok-cli stacks onewire_network on onewire_link, and the role "owr" sends the lines to
        // the I2C/1-Wire branch of sigrok_item. Our decoder reads lane 1 and sigrok-cli lane 0.
        const auto row = [](const QString& name, const bus::Wave& wave, double rate, const QString& options, double bit) {
            add(QStringLiteral("onewire, ") + name, QStringLiteral("onewire:owr=1") + options,
                {QStringLiteral("onewire_link:owr=0") + options + QStringLiteral(",onewire_network|onewire_link=reset:presence:bit,onewire_network|owr")},
                wave, rate, bit);
        };
        // The same session is run at 1 MHz and at 4 MHz. Its second reset is sent with false (the
        // "missing presence" in the row name).
        for (double rate : {1e6, 4e6}) {
            bus::OnewireBus b;
            b.rate_hz = rate;
            bus::Wave wave;
            wave.hold(b.us(100));
            bus::onewire_reset(wave, b, true);
            bus::onewire_byte(wave, b, 0xCC);
            bus::onewire_byte(wave, b, 0x44);
            bus::onewire_reset(wave, b, false);
            bus::onewire_byte(wave, b, 0xCC);
            bus::onewire_byte(wave, b, 0xBE);
            wave.hold(b.us(100));
            row(QStringLiteral("normal speed, missing presence, at %1 Hz").arg(rate), wave, rate, {}, b.us(60));
        }
        bus::OnewireBus b;
        b.rate_hz = 10e6;
        bus::Wave wave;
        wave.hold(b.us(100));
        bus::onewire_reset(wave, b, true);
        bus::onewire_byte(wave, b, 0x3C);
        // A copy of b with overdrive set. The session switches to overdrive in the middle, and
        // goes back to normal speed with a normal reset.
        bus::OnewireBus fast = b;
        fast.overdrive = true;
        bus::onewire_byte(wave, fast, 0xA7);
        bus::onewire_reset(wave, fast, true);
        bus::onewire_byte(wave, fast, 0xCC);
        bus::onewire_byte(wave, fast, 0x5E);
        bus::onewire_reset(wave, b, true);
        bus::onewire_byte(wave, b, 0xCC);
        bus::onewire_byte(wave, b, 0x01);
        wave.hold(b.us(100));
        row(QStringLiteral("overdrive and back"), wave, b.rate_hz, {}, b.us(6));
        bus::Wave started;
        started.hold(fast.us(100));
        bus::onewire_reset(started, fast, true);
        bus::onewire_byte(started, fast, 0xCC);
        bus::onewire_byte(started, fast, 0x3A);
        started.hold(fast.us(100));
        // Both decoders get ":overdrive=yes", because this session starts with an overdrive reset.
        row(QStringLiteral("overdrive=yes"), started, b.rate_hz, QStringLiteral(":overdrive=yes"), b.us(6));
    }

    // The .sr files of all rows go into this folder, which QTemporaryDir removes when the test
    // object is destroyed.
    QTemporaryDir folder_;
    int files_ = 0;
};

QTEST_GUILESS_MAIN(ReferenceTest)
#include "reference_test.moc"
