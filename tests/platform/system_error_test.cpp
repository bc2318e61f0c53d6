/*
 * Checks two services: the German system error texts and absolute file names. system_error_text
 * must give fixed German texts for five common errno values. For every number below 200 it must
 * give a non-empty text that does not end in a period, blank or line break. absolute_file_name
 * must fold "." and ".." against the current folder while leaving a link inside the name
 * unresolved.
 */
#include "test_platform.h"

#include "platform/system_error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

void TestPlatform::german_error_texts_data()
{
    QTest::addColumn<int>("errnum");
    QTest::addColumn<QString>("text");
    QTest::newRow("missing") << ENOENT << QStringLiteral("Die angegebene Datei oder ein Ordner im Pfad ist nicht vorhanden");
    QTest::newRow("no access") << EACCES << QStringLiteral("Keine Zugriffsberechtigung für die Datei oder den Ordner");
    QTest::newRow("disk full") << ENOSPC << QStringLiteral("Auf dem Datenträger ist nicht genügend Speicherplatz frei");
    QTest::newRow("folder") << EISDIR << QStringLiteral("Der angegebene Name bezeichnet einen Ordner");
    QTest::newRow("read-only") << EROFS << QStringLiteral("Der Datenträger ist schreibgeschützt");
}

void TestPlatform::german_error_texts()
{
    QFETCH(int, errnum);
    QFETCH(QString, text);
    QCOMPARE(system_error_text(errnum), text);
}

void TestPlatform::error_texts_end_without_marks()
{
    // The C library's own texts (and unknown numbers) are trimmed the same way.
    for (int errnum = 0; errnum < 200; ++errnum) {
        const QString text = system_error_text(errnum);
        // The failure message names the number whose text came out empty.
        QVERIFY2(!text.isEmpty(), qPrintable(QString::number(errnum)));
        const QChar last = text.back();
        QVERIFY2(last != u'.' && last != u' ' && last != u'\n' && last != u'\r', qPrintable(text));
    }
}

void TestPlatform::absolute_file_names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("in_folder");  // expected, relative to the current folder
    QTest::newRow("plain") << QStringLiteral("messung.sgf") << QStringLiteral("messung.sgf");
    QTest::newRow("sub folder") << QStringLiteral("a/b.sgf") << QStringLiteral("a/b.sgf");
    QTest::newRow("dots folded") << QStringLiteral("./a/../b.sgf") << QStringLiteral("b.sgf");
    QTest::newRow("link kept") << QStringLiteral("link/c.sgf") << QStringLiteral("link/c.sgf");
}

void TestPlatform::absolute_file_names()
{
    QFETCH(QString, name);
    QFETCH(QString, in_folder);
    // A fresh folder holds "target" and a link "link" to it, and becomes the current folder for
    // the single call under test.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("target"));
    QVERIFY(QFile::link(dir.filePath("target"), dir.filePath("link")));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const QString result = absolute_file_name(name);
    // The previous folder is restored before any comparison, because a failing QCOMPARE returns at
    // once and would leave later tests in the temporary folder.
    QDir::setCurrent(previous);
    // The expected prefix is the canonical form of the temporary folder, e.g. "<canonical>/b.sgf"
    // for "./a/../b.sgf". Only the link inside the name itself must stay as written.
    QCOMPARE(result, QDir(dir.path()).canonicalPath() + u'/' + in_folder);
    // An absolute name is folded without regard to the current folder.
    QCOMPARE(absolute_file_name(QStringLiteral("/x/./y/../z.sgf")), QStringLiteral("/x/z.sgf"));
}
