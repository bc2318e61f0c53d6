/*
 * Table-driven checks of the integer parsing in platform/int_conversion. Each accepted text must
 * give the same 32-bit value through try_str_to_int, through the throwing str_to_int on bytes and,
 * where the text allows it, through str_to_int on a QString. Each refused text must give an empty
 * optional and a Failure. The last pair of slots checks that the Failure's text quotes the input,
 * for both the QString and the 8-bit overload. Every test slot reads its rows from the matching
 * _data slot through QFETCH.
 */
#include "test_platform.h"

#include "platform/failure.h"
#include "platform/int_conversion.h"

#include <QTest>

#include <limits>

using Int32 = std::int32_t;

// Accepted forms: optional leading spaces, one optional sign, then either decimal digits or
// hexadecimal digits after a '$', '0x', '0X', 'x' or 'X' prefix. Hex letters may be in either
// case.
void TestPlatform::accepts_integer_texts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Int32>("value");
    constexpr Int32 lowest = std::numeric_limits<Int32>::min();
    constexpr Int32 highest = std::numeric_limits<Int32>::max();

    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("256") << QByteArray("256") << 256;
    QTest::newRow("minus one") << QByteArray("-1") << -1;
    QTest::newRow("minus zero") << QByteArray("-0") << 0;
    QTest::newRow("plus sign") << QByteArray("+7") << 7;
    QTest::newRow("leading blank") << QByteArray(" 7") << 7;
    QTest::newRow("blanks before sign") << QByteArray("   -42") << -42;
    QTest::newRow("leading zeros") << QByteArray("007") << 7;
    // Leading zeros do not count toward the length limit, so these 24 characters still give
    // 2147483647.
    QTest::newRow("many leading zeros") << QByteArray("000000000000002147483647") << highest;
    QTest::newRow("highest") << QByteArray("2147483647") << highest;
    QTest::newRow("lowest") << QByteArray("-2147483648") << lowest;
    QTest::newRow("dollar") << QByteArray("$FF") << 255;
    QTest::newRow("dollar lower case") << QByteArray("$ff") << 255;
    QTest::newRow("0x") << QByteArray("0x1A") << 26;
    QTest::newRow("0X mixed case") << QByteArray("0X1a") << 26;
    QTest::newRow("x") << QByteArray("x10") << 16;
    QTest::newRow("X") << QByteArray("X10") << 16;
    QTest::newRow("negated hex") << QByteArray("-$1") << -1;
    QTest::newRow("signed hex blanks") << QByteArray("  +0x10") << 16;
    // Hex text is read as a 32-bit pattern, so eight F's give -1 rather than an overflow. A sign
    // then negates that value: -$FFFFFFFF is -(-1) = 1.
    QTest::newRow("all ones pattern") << QByteArray("$FFFFFFFF") << -1;
    QTest::newRow("all ones negated") << QByteArray("-$FFFFFFFF") << 1;
    QTest::newRow("hex highest") << QByteArray("$7FFFFFFF") << highest;
    QTest::newRow("hex lowest") << QByteArray("$80000000") << lowest;
    // Negating the lowest value wraps back to itself, so -(-2147483648) stays -2147483648 in 32
    // bits.
    QTest::newRow("hex lowest negated") << QByteArray("-$80000000") << lowest;
    // Eleven hex characters are accepted because the leading zeros are skipped before the
    // eight-digit limit applies. Compare the refused "$100000000", which has nine significant
    // digits.
    QTest::newRow("hex zeros do not count") << QByteArray("$000000000FF") << 255;
    QTest::newRow("hex eight digits after zeros") << QByteArray("0x0000000012345678") << 0x12345678;
    QTest::newRow("hex zero") << QByteArray("$0") << 0;
    // The QByteArray keeps its explicit length of 5, so the zero byte is part of the data. The
    // parser must stop there rather than refuse the "abc" after it.
    QTest::newRow("zero byte ends the text") << QByteArray("7\0abc", 5) << 7;
    QTest::newRow("zero byte after hex") << QByteArray("$A\0 ", 4) << 10;
}

void TestPlatform::accepts_integer_texts()
{
    QFETCH(QByteArray, text);
    QFETCH(Int32, value);
    QCOMPARE(try_str_to_int(text), std::optional<Int32>(value));
    QCOMPARE(str_to_int(text), value);
    // Texts with a zero byte are checked only in their 8-bit form.
    if (!text.contains('\0'))
        QCOMPARE(str_to_int(QString::fromLatin1(text)), value);
}

// Refused: any trailing or inner character, tabs and line breaks used as blanks, values outside
// the 32-bit range, a sign or prefix without digits, more than eight significant hex digits, and
// hex letters without a prefix.
void TestPlatform::refuses_other_texts_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("trailing blank") << QByteArray("7 ");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("blank") << QByteArray(" ");
    QTest::newRow("minus alone") << QByteArray("-");
    QTest::newRow("plus alone") << QByteArray("+");
    QTest::newRow("blanks and sign") << QByteArray("  -");
    QTest::newRow("above highest") << QByteArray("2147483648");
    QTest::newRow("below lowest") << QByteArray("-2147483649");
    QTest::newRow("twenty digits") << QByteArray("99999999999999999999");
    QTest::newRow("exponent") << QByteArray("1e3");
    QTest::newRow("x alone") << QByteArray("x");
    QTest::newRow("0x alone") << QByteArray("0x");
    QTest::newRow("dollar alone") << QByteArray("$");
    QTest::newRow("minus dollar") << QByteArray("-$");
    QTest::newRow("nine hex digits") << QByteArray("$100000000");
    QTest::newRow("hex letters without prefix") << QByteArray("000000000FF");
    QTest::newRow("not a hex digit") << QByteArray("$FG");
    QTest::newRow("two signs") << QByteArray("+-1");
    QTest::newRow("double minus") << QByteArray("--1");
    QTest::newRow("blank after sign") << QByteArray("- 1");
    QTest::newRow("blank after prefix") << QByteArray("$ 1");
    QTest::newRow("sign after prefix") << QByteArray("0x-1");
    QTest::newRow("tab is no blank") << QByteArray("\t7");
    QTest::newRow("trailing tab") << QByteArray("7\t");
    QTest::newRow("line break") << QByteArray("7\n");
    QTest::newRow("decimal comma") << QByteArray("1,5");
    QTest::newRow("0b prefix") << QByteArray("0b1");
    QTest::newRow("double prefix") << QByteArray("0x$1");
    QTest::newRow("zero byte first") << QByteArray("\0" "7", 2);
    QTest::newRow("blank then zero byte") << QByteArray(" \0" "7", 3);
    QTest::newRow("Latin-1 letter") << QByteArray("7\xE9");
}

void TestPlatform::refuses_other_texts()
{
    QFETCH(QByteArray, text);
    QCOMPARE(try_str_to_int(text), std::nullopt);
    QVERIFY_THROWS_EXCEPTION(Failure, str_to_int(text));
}

void TestPlatform::conversion_failure_names_the_text_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    QTest::newRow("ascii") << QStringLiteral("1e3") << QStringLiteral("'1e3' ist kein gültiger Integerwert");
    // A null QString must still be quoted, as an empty pair of quotes.
    QTest::newRow("empty") << QString() << QStringLiteral("'' ist kein gültiger Integerwert");
    QTest::newRow("Latin-1") << QStringLiteral("7é") << QStringLiteral("'7é' ist kein gültiger Integerwert");
    QTest::newRow("outside Latin-1") << QStringLiteral("7€") << QStringLiteral("'7€' ist kein gültiger Integerwert");
    QTest::newRow("wide digit") << QStringLiteral("\uFF17") << QStringLiteral("'\uFF17' ist kein gültiger Integerwert");
}

void TestPlatform::conversion_failure_names_the_text()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    try {
        str_to_int(text);
        QFAIL("no failure");
    } catch (const Failure& failure) {
        QCOMPARE(failure.text(), message);
    }
    // The 8-bit form names the same text when it fits Latin-1.
    if (QString::fromLatin1(text.toLatin1()) == text) {
        try {
            str_to_int(text.toLatin1());
            QFAIL("no failure");
        } catch (const Failure& failure) {
            QCOMPARE(failure.text(), message);
        }
    }
}
