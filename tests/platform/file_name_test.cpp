/*
 * Tests that file names survive the trip from bytes to QString and back unchanged, and how they
 * are shown. Valid UTF-8 is shown as its characters and every other byte as one U+FFFD. Each data
 * row gives the bytes and the expected shown text, and the test function checks
 * file_name_from_bytes, file_name_bytes and shown_file_name on it.
 */
#include "test_platform.h"

#include "platform/file_name.h"

#include <QFile>
#include <QTest>

// Names as bytes, taken into a text and back: valid UTF-8 reads as its
// characters (as QFile::decodeName reads it), every other byte is kept.
void TestPlatform::file_names_keep_their_bytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ASCII") << QByteArray("/tmp/messung.sgf") << QStringLiteral("/tmp/messung.sgf");
    QTest::newRow("UTF-8") << QByteArray("m\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80.sgf") << QStringLiteral("mä€\U0001F600.sgf");
    // E4 alone starts a three-byte sequence that never completes, so it is one kept byte.
    QTest::newRow("Latin-1 byte") << QByteArray("m\xE4.sgf") << QStringLiteral("m\uFFFD.sgf");
    QTest::newRow("bytes 80 and FF") << QByteArray("\x80\xFF") << QStringLiteral("\uFFFD\uFFFD");
    QTest::newRow("cut sequence at the end") << QByteArray("a\xE2\x82") << QStringLiteral("a\uFFFD\uFFFD");
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << QStringLiteral("\uFFFD\uFFFD");
    // The three bytes stay three kept bytes instead of being read as one.
    QTest::newRow("encoded surrogate of a kept byte") << QByteArray("\xED\xB3\xA4") << QStringLiteral("\uFFFD\uFFFD\uFFFD");
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD");
    // Only the lone E4 is kept; C3 A4 after it still reads as ä.
    QTest::newRow("character after a kept byte") << QByteArray("\xE4\xC3\xA4") << QStringLiteral("\uFFFDä");
}

void TestPlatform::file_names_keep_their_bytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    const QString name = file_name_from_bytes(bytes);
    QCOMPARE(file_name_bytes(name), bytes);
    QCOMPARE(shown_file_name(name), shown);
    // Only for fully valid UTF-8 must the result match Qt's own decoding and encoding.
    if (!shown.contains(QChar::ReplacementCharacter)) {
        QCOMPARE(name, QFile::decodeName(bytes));
        QCOMPARE(file_name_bytes(shown), QFile::encodeName(shown));
    }
}
