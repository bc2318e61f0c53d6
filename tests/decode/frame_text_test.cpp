// How the window names frames and finds them: values in each base, and the
// search by a value, a spelled text and a word, going round at the ends.
#include "decode/frame_search.h"
#include "decode/frame_text.h"

#include <QTest>

namespace {

// An 8-bit uart frame ten samples long; role and type default to rx data, so most frames differ
// only in start and value.
decode::Frame data(std::int64_t start, std::uint64_t value, const char* role = "rx",
                   decode::FrameType type = decode::FrameType::Data)
{
    decode::Frame f;
    f.start = start;
    f.end = start + 10;
    f.decoder = "uart";
    f.role = role;
    f.type = type;
    f.value = {value, 8, {}};
    return f;
}

// "OK" on rx, a 'K' on tx in between, an error frame and an acknowledge
// that carries no value.
decode::FrameIndex frames()
{
    // The frames go in by start time, so after finish the rows are 0 'O', 1 'K' on tx, 2 'K', 3
    // the error frame holding 0x4F and 4 the i2c acknowledge; the search rows below refer to these
    // numbers.
    decode::FrameIndex index;
    index.add(0, data(0, 'O'));
    index.add(0, data(10, 'K', "tx"));
    index.add(0, data(20, 'K'));
    decode::Frame bad = data(30, 0x4F);
    bad.error = QStringLiteral("Paritätsfehler");
    index.add(0, bad);
    decode::Frame ack;
    ack.start = 40;
    ack.end = 41;
    ack.decoder = "i2c";
    ack.type = decode::FrameType::Ack;
    index.add(1, ack);
    index.finish();
    return index;
}

}  // namespace

class FrameTextTest : public QObject {
    Q_OBJECT
private slots:
    // The base travels as an int column and values() casts it back to ValueBase.
    void values_data()
    {
        QTest::addColumn<quint64>("number");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("base");
        QTest::addColumn<QString>("text");
        QTest::newRow("hex") << quint64(0x5A) << 8 << int(decode::ValueBase::Hex) << "5A";
        // 12 bits need three hex digits, so 5 is padded to 005.
        QTest::newRow("hex keeps the width") << quint64(0x5) << 12 << int(decode::ValueBase::Hex) << "005";
        QTest::newRow("decimal") << quint64(0x5A) << 8 << int(decode::ValueBase::Decimal) << "90";
        QTest::newRow("binary, as many digits as bits") << quint64(0x5) << 5 << int(decode::ValueBase::Binary) << "00101";
        QTest::newRow("ascii") << quint64('Z') << 8 << int(decode::ValueBase::Ascii) << "Z";
        // Characters outside printable 7-bit ASCII appear as their hex in brackets, as 0x0A and
        // 0xE4 show.
        QTest::newRow("ascii, not printable") << quint64(0x0A) << 8 << int(decode::ValueBase::Ascii) << "[0A]";
        QTest::newRow("ascii, above 7 bits") << quint64(0xE4) << 8 << int(decode::ValueBase::Ascii) << "[E4]";
        // A width of 0 bits means the frame has no value and gives empty text.
        QTest::newRow("no value") << quint64(0) << 0 << int(decode::ValueBase::Hex) << "";
    }
    void values()
    {
        QFETCH(quint64, number);
        QFETCH(int, bits);
        QFETCH(int, base);
        QFETCH(QString, text);
        QCOMPARE(decode::value_text({number, bits, {}}, decode::ValueBase(base)), text);
    }

    // A value with a byte array is shown as those bytes in hex whatever base is asked for; the
    // loop walks the four bases by their int values.
    void wide_values_are_hex_in_every_base()
    {
        const decode::FrameValue wide{0, 72, QByteArray::fromHex("0102030405060708FF")};
        for (int base = 0; base < 4; ++base)
            QCOMPARE(decode::value_text(wide, decode::ValueBase(base)), QStringLiteral("0102030405060708FF"));
    }

    // Parts are joined by single spaces, a missing role leaves no double space, and an error is
    // added in parentheses.
    void summaries()
    {
        decode::Frame word;
        word.decoder = "spi";
        word.type = decode::FrameType::Word;
        word.mosi = {0x3C, 8, {}};
        word.miso = {0xEF, 8, {}};
        QCOMPARE(decode::frame_summary(word, decode::ValueBase::Hex), QStringLiteral("spi word mosi 3C miso EF"));
        decode::Frame bad = data(0, 0x41);
        bad.error = QStringLiteral("Paritätsfehler");
        QCOMPARE(decode::frame_summary(bad, decode::ValueBase::Ascii), QStringLiteral("uart rx data A (Paritätsfehler)"));
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("from");  // -1: no row chosen
        QTest::addColumn<bool>("forward");
        QTest::addColumn<int>("found");  // -1: none
        const int hex = int(decode::ValueBase::Hex);
        // Hex queries ignore case: "4f" matches 0x4F, found first at row 0 when no row is chosen.
        QTest::newRow("hex value") << "4f" << hex << -1 << true << 0;
        // Searching starts after the chosen row, so from row 0 the next 0x4F is row 3.
        QTest::newRow("the next one") << "4F" << hex << 0 << true << 3;
        QTest::newRow("round at the end") << "4F" << hex << 3 << true << 0;
        // Going backward from row 0 wraps round to the last match.
        QTest::newRow("backward, round at the start") << "4F" << hex << 0 << false << 3;
        // In the decimal base 79 is read as decimal, which is 0x4F at row 0.
        QTest::newRow("decimal in the decimal base") << "79" << int(decode::ValueBase::Decimal) << -1 << true << 0;
        // A 0x prefix reads hex even in the decimal base; 0x4B is 'K', first at row 1.
        QTest::newRow("0x in any base") << "0x4B" << int(decode::ValueBase::Decimal) << -1 << true << 1;
        // "OK" is spelled by rows 0 and 2 on rx; the tx 'K' at row 1 between them does not break
        // the match, which is reported at its first row.
        QTest::newRow("a spelled text passes the other role") << "OK" << int(decode::ValueBase::Ascii) << -1 << true << 0;
        // The lower-case word is found inside the capitalised error text.
        QTest::newRow("a word of the error") << "parität" << hex << -1 << true << 3;
        // The type's name is searched as well, which finds the acknowledge although it carries no
        // value.
        QTest::newRow("a word of the type") << "ack" << hex << -1 << true << 4;
        QTest::newRow("nothing") << "ZZ" << hex << -1 << true << -1;
        // A query of only spaces finds nothing rather than matching every row.
        QTest::newRow("blank") << "  " << hex << -1 << true << -1;
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(int, base);
        QFETCH(int, from);
        QFETCH(bool, forward);
        QFETCH(int, found);
        const decode::FrameIndex index = frames();
        // A negative from stands for no chosen row and becomes nullopt.
        const std::optional<std::size_t> start = from < 0 ? std::nullopt : std::optional<std::size_t>(std::size_t(from));
        const std::optional<std::size_t> row = decode::find_frame(index, start, query, decode::ValueBase(base), forward);
        QCOMPARE(row ? int(*row) : -1, found);
    }
};

QTEST_MAIN(FrameTextTest)
#include "frame_text_test.moc"
