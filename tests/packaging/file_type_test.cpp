// The signal file type as a file manager sees it: our type next to the
// system's own types, in a database built by update-mime-database. "*.sgf" is
// also the pattern of the Smart Game Format, so the file's signature decides.
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMimeDatabase>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The opening bytes of a signal file, which the type database's content check must recognise.
const QByteArray signal_file_start = QByteArrayLiteral("TPF0\x07\x15Zelvorant Signal File\x06\x01" "0\x06\x01" "1");
// A short Go game record, the content the system database ties to application/x-go-sgf.
const QByteArray game_record = QByteArrayLiteral("(;FF[4]GM[1]SZ[19];B[pd];W[dp])\n");

}  // namespace

class FileTypeTest : public QObject {
    Q_OBJECT
    QTemporaryDir data_dirs;
    QTemporaryDir files;

private slots:
    void initTestCase()
    {
        QVERIFY(data_dirs.isValid() && files.isValid());
        const QString packages = data_dirs.filePath(QStringLiteral("share/mime/packages"));
        QVERIFY(QDir().mkpath(packages));
        // The program's own type definition, from the path ZV_MIME_XML given at build time, goes
        // next to the system's shared-mime-info types.
        QVERIFY(QFile::copy(QStringLiteral(ZV_MIME_XML), packages + QStringLiteral("/de.zelvorant.Zelvorant.xml")));
        QVERIFY2(QFile::copy(QStringLiteral("/usr/share/mime/packages/freedesktop.org.xml"),
                             packages + QStringLiteral("/freedesktop.org.xml")),
                 "the system's file types (shared-mime-info) are missing");

        QProcess update;
        // Compiles the package files into the database that QMimeDatabase reads.
        update.start(QStringLiteral("update-mime-database"), {data_dirs.filePath(QStringLiteral("share/mime"))});
        QVERIFY2(update.waitForFinished(60000), "update-mime-database did not run");
        QVERIFY2(update.exitStatus() == QProcess::NormalExit && update.exitCode() == 0,
                 update.readAllStandardError().constData());
        const QByteArray warnings = update.readAllStandardError();
        // Warnings about the zelvorant definition fail the test even when the tool exits with 0.
        QVERIFY2(!warnings.contains("zelvorant"), warnings.constData());

        // Only this database: no user or system types in between.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(data_dirs.filePath(QStringLiteral("share"))));
        // XDG_DATA_HOME points at a folder this test never creates, so no user types are found.
        // Both variables must be set before any QMimeDatabase in this process reads its data.
        qputenv("XDG_DATA_HOME", QFile::encodeName(data_dirs.filePath(QStringLiteral("home"))));
    }

    void type_of_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("type");
        const QString signal = QStringLiteral("application/x-zelvorant-signal");
        QTest::newRow("signal file") << "messung.sgf" << signal_file_start << signal;
        // Glob matching ignores case.
        QTest::newRow("extension in capitals") << "MESSUNG.SGF" << signal_file_start << signal;
        // With no extension to match, only the content identifies the type.
        QTest::newRow("no extension, by signature") << "messung" << signal_file_start << signal;
        // Same extension, other content: the content must decide against the signal type.
        QTest::newRow("game record with the same extension") << "partie.sgf" << game_record
                                                             << QStringLiteral("application/x-go-sgf");
    }

    void type_of()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, type);
        QFile file(files.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
        file.close();
        // The lookup uses both the file's name and its content.
        QCOMPARE(QMimeDatabase().mimeTypeForFile(file.fileName()).name(), type);
    }

    void comment_is_german()
    {
        // Sets the locale that later QMimeType comments are read in, here German.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QMimeType type = QMimeDatabase().mimeTypeForName(QStringLiteral("application/x-zelvorant-signal"));
        QVERIFY(type.isValid());
        QCOMPARE(type.comment(), QStringLiteral("Zelvorant-Signaldatei"));
        // The type still claims *.sgf, the same pattern the Go format uses.
        QVERIFY(type.globPatterns().contains(QStringLiteral("*.sgf")));
    }
};

QTEST_GUILESS_MAIN(FileTypeTest)
#include "file_type_test.moc"
