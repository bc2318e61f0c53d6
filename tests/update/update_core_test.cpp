// Split, the version file's lines, the release comparison and release
// signatures.
#include "platform/failure.h"
#include "update/release_signature.h"
#include "update/split.h"
#include "update/version_compare.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// Writes the bytes to name and returns the name. A failed open or a short write ends the run with
// qFatal, so later checks never see a partial file.
QString write_file(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(name));
    return name;
}

// Returns the whole file. Unlike the helper in the tool test, an unreadable file ends the run.
QByteArray file_bytes(const QString& name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(name));
    return file.readAll();
}

using Damage = std::function<void(QByteArray&)>;

}  // namespace

// The pure functions Split, text_line and is_newer_release are table driven. The signature tests
// share one program, one key pair and one release, all made once in initTestCase.
class TestUpdateCore : public QObject {
    Q_OBJECT

private slots:
    void split_data();
    void split();
    void text_lines_data();
    void text_lines();
    void newer_release_data();
    void newer_release();
    void conversion_failures_data();
    void conversion_failures();

    void initTestCase();
    void signed_release_verifies();
    void damaged_releases_are_refused_data();
    void damaged_releases_are_refused();

private:
    QTemporaryDir dir_;
    KeyPair key_;
    QString program_;
    QString release_;
};

// Split keeps empty pieces at the start and between delimiters but drops a single trailing empty
// piece, so "1.2." gives two pieces and "." gives one empty piece. A limit of 0 means unlimited,
// and with a positive limit the last piece keeps the rest. A negative limit, like empty text,
// gives no pieces. An empty delimiter returns the whole text, and "::" does not split at a single
// colon.
void TestUpdateCore::split_data()
{
    QTest::addColumn<QByteArray>("delimiter");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QList<QByteArray>>("pieces");
    using L = QList<QByteArray>;
    QTest::newRow("version, limit 4") << QByteArray(".") << QByteArray("1.0.0.472") << 4 << L{"1", "0", "0", "472"};
    QTest::newRow("adjacent delimiters") << QByteArray(".") << QByteArray("1..2") << 0 << L{"1", "", "2"};
    QTest::newRow("delimiter at the end") << QByteArray(".") << QByteArray("1.2.") << 0 << L{"1", "2"};
    QTest::newRow("delimiter at the start") << QByteArray(".") << QByteArray(".1") << 0 << L{"", "1"};
    QTest::newRow("only a delimiter") << QByteArray(".") << QByteArray(".") << 0 << L{""};
    QTest::newRow("empty text") << QByteArray(".") << QByteArray() << 4 << L{};
    QTest::newRow("empty delimiter") << QByteArray() << QByteArray("abc") << 0 << L{"abc"};
    QTest::newRow("empty delimiter, negative limit") << QByteArray() << QByteArray("abc") << -1 << L{};
    QTest::newRow("negative limit") << QByteArray(".") << QByteArray("1.2") << -1 << L{};
    QTest::newRow("limit 0: every piece") << QByteArray(".") << QByteArray("1.2.3.4.5") << 0 << L{"1", "2", "3", "4", "5"};
    QTest::newRow("limit 1: whole text") << QByteArray(".") << QByteArray("1.2.3") << 1 << L{"1.2.3"};
    QTest::newRow("last piece keeps the rest") << QByteArray(".") << QByteArray("1.0.0.473.1") << 4 << L{"1", "0", "0", "473.1"};
    QTest::newRow("rest with trailing delimiter") << QByteArray(".") << QByteArray("1.2.") << 2 << L{"1", "2."};
    QTest::newRow("fewer pieces than the limit") << QByteArray(".") << QByteArray("0") << 4 << L{"0"};
    QTest::newRow("no delimiter found") << QByteArray(",") << QByteArray("a.b") << 0 << L{"a.b"};
    QTest::newRow("longer delimiter") << QByteArray("::") << QByteArray("a::b:c::") << 0 << L{"a", "b:c"};
}

void TestUpdateCore::split()
{
    QFETCH(QByteArray, delimiter);
    QFETCH(QByteArray, text);
    QFETCH(int, limit);
    QFETCH(QList<QByteArray>, pieces);
    QCOMPARE(Split(delimiter, text, limit), pieces);
}

// text_line(text, 1) returns the second line. CR LF, a lone LF and a lone CR each end one line,
// but LF followed by CR ends two, so the second line there is empty. Lines come back untrimmed,
// and a missing second line gives an empty array.
void TestUpdateCore::text_lines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("second_line");
    QTest::newRow("CR LF") << QByteArray("Zelvorant\r\n1.0.0.473\r\nrest") << QByteArray("1.0.0.473");
    QTest::newRow("lone LF") << QByteArray("x\n1.0.0.473\n") << QByteArray("1.0.0.473");
    QTest::newRow("lone CR") << QByteArray("x\r1.0.0.473\r") << QByteArray("1.0.0.473");
    QTest::newRow("LF CR is two ends") << QByteArray("x\n\r1.0.0.473") << QByteArray();
    QTest::newRow("no end after the line") << QByteArray("x\r\n1.0.0.473") << QByteArray("1.0.0.473");
    QTest::newRow("kept as received") << QByteArray("\r\n 1.0.0.473 \t\r\n") << QByteArray(" 1.0.0.473 \t");
    QTest::newRow("empty first line") << QByteArray("\n2.0.0.1") << QByteArray("2.0.0.1");
    QTest::newRow("one line") << QByteArray("1.0.0.473") << QByteArray();
    QTest::newRow("one line with its end") << QByteArray("1.0.0.473\r\n") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestUpdateCore::text_lines()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, second_line);
    QCOMPARE(text_line(text, 1), second_line);
}

void TestUpdateCore::newer_release_data()
{
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<QByteArray>("offered");
    QTest::addColumn<bool>("newer");
    QTest::newRow("next build") << QByteArray("1.0.0.472") << QByteArray("1.0.0.473") << true;
    QTest::newRow("same") << QByteArray("1.0.0.472") << QByteArray("1.0.0.472") << false;
    QTest::newRow("higher minor, smaller build") << QByteArray("1.0.0.472") << QByteArray("1.1.0.1") << false;
    QTest::newRow("higher major and build") << QByteArray("1.0.0.472") << QByteArray("2.0.0.473") << true;
    QTest::newRow("higher major, smaller build") << QByteArray("1.0.0.472") << QByteArray("2.0.0.400") << false;
    QTest::newRow("older major decides first") << QByteArray("1.0.0.472") << QByteArray("0.9.x.y") << false;
    QTest::newRow("smaller third part") << QByteArray("1.0.1.472") << QByteArray("1.0.0.999") << false;
    QTest::newRow("hexadecimal part") << QByteArray("1.0.0.472") << QByteArray("1.0.0.$1D9") << true;
    QTest::newRow("blank before a part") << QByteArray("1.0.0.472") << QByteArray("1. 0.0.473") << true;
}

void TestUpdateCore::newer_release()
{
    QFETCH(QByteArray, current);
    QFETCH(QByteArray, offered);
    QFETCH(bool, newer);
    QCOMPARE(is_newer_release(current, offered), newer);
}

// Failures throw Failure with a German text that quotes the piece. The offered part is converted
// before the current one, so 'y' is reported before 'x'. With Split's limit of 4, "473.1" stays
// the fourth piece. Missing parts appear as '', and 2147483648, one past the largest 32-bit int,
// is rejected.
void TestUpdateCore::conversion_failures_data()
{
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<QByteArray>("offered");
    QTest::addColumn<QString>("text");
    QTest::newRow("fifth part stays in the fourth")
        << QByteArray("1.0.0.472") << QByteArray("1.0.0.473.1") << "'473.1' ist kein gültiger Integerwert";
    QTest::newRow("new part converted first")
        << QByteArray("1.x.0.472") << QByteArray("1.y.0.473") << "'y' ist kein gültiger Integerwert";
    QTest::newRow("then the current part")
        << QByteArray("1.x.0.472") << QByteArray("1.0.0.473") << "'x' ist kein gültiger Integerwert";
    QTest::newRow("running without version") << QByteArray("0") << QByteArray("1.0.0.473")
                                             << "'' ist kein gültiger Integerwert";
    QTest::newRow("version file with one line") << QByteArray("1.0.0.472") << QByteArray()
                                                << "'' ist kein gültiger Integerwert";
    QTest::newRow("three parts offered") << QByteArray("1.0.0.472") << QByteArray("1.0.1")
                                         << "'' ist kein gültiger Integerwert";
    QTest::newRow("part out of range") << QByteArray("1.0.0.472") << QByteArray("1.0.0.2147483648")
                                       << "'2147483648' ist kein gültiger Integerwert";
}

void TestUpdateCore::conversion_failures()
{
    QFETCH(QByteArray, current);
    QFETCH(QByteArray, offered);
    QFETCH(QString, text);
    try {
        is_newer_release(current, offered);
        QFAIL("no failure");
    } catch (const Failure& failure) {
        QCOMPARE(failure.text(), text);
    }
}

void TestUpdateCore::initTestCase()
{
    QByteArray program("\x7f" "ELF program bytes ");
    while (program.size() < 300 * 1024)  // several read pieces
        program += QByteArray::number(program.size());
    program_ = write_file(dir_.filePath("program"), program);
    key_ = make_key_pair();
    release_ = dir_.filePath("release");
    sign_release(program_, "1.0.0.473", key_.secret_key, release_);
}

void TestUpdateCore::signed_release_verifies()
{
    const QByteArray program = file_bytes(program_);
    const QByteArray release = file_bytes(release_);
    QVERIFY(release.startsWith(program));  // runs as it is
    QVERIFY(release.endsWith(release_magic));
    // signed_version reads the version back from the release's tail without needing a key.
    QCOMPARE(signed_version(release_), QByteArray("1.0.0.473"));
    const ReleaseVerdict verdict = verify_release(release_, "1.0.0.473", key_.public_key);
    QVERIFY2(verdict.genuine, qPrintable(verdict.reason));
    QVERIFY(verdict.reason.isEmpty());

    // Without a publisher key, verification returns a refusal with a reason rather than throwing.
    const ReleaseVerdict without_key = verify_release(release_, "1.0.0.473", std::nullopt);
    QVERIFY(!without_key.genuine);
    QCOMPARE(without_key.reason, "In diesem Programm ist kein Schlüssel des Herausgebers hinterlegt, "
                                 "mit dem sich ein Update prüfen ließe.");
}

void TestUpdateCore::damaged_releases_are_refused_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<QByteArray>("expected_version");
    QTest::addColumn<bool>("other_key");
    QTest::addColumn<QString>("reason");
    const QString invalid = "Die Signatur ist ungültig: Die Datei wurde verändert oder stammt nicht vom Herausgeber.";
    const Damage none = [](QByteArray&) {};
    QTest::newRow("other version requested")
        << none << QByteArray("1.0.0.474") << false
        << "Die Datei ist für Version 1.0.0.473 signiert, angefordert war Version 1.0.0.474.";
    // The requested version is compared exactly, so a trailing CR makes it differ, and the CR
    // appears in the message.
    QTest::newRow("requested version with a line end")
        << none << QByteArray("1.0.0.473\r") << false
        << "Die Datei ist für Version 1.0.0.473 signiert, angefordert war Version 1.0.0.473\r.";
    QTest::newRow("other key") << none << QByteArray("1.0.0.473") << true << invalid;
    QTest::newRow("flipped program byte")
        << Damage([](QByteArray& b) { b[1000] = static_cast<char>(b[1000] ^ 1); }) << QByteArray("1.0.0.473")
        << false << invalid;
    QTest::newRow("flipped signature byte")
        << Damage([](QByteArray& b) { b[b.size() - 20 - 9 - 1] = static_cast<char>(b[b.size() - 30] ^ 0x80); })
        << QByteArray("1.0.0.473") << false << invalid;
    QTest::newRow("signed version changed")
        << Damage([](QByteArray& b) { b[b.size() - 20 - 1] = '4'; }) << QByteArray("1.0.0.474") << false << invalid;
    QTest::newRow("program bytes appended")
        << Damage([](QByteArray& b) { b.insert(b.size() - 20 - 9 - 64, "xyz"); }) << QByteArray("1.0.0.473")
        << false << invalid;
    // The footer's first byte is read as the version length. With 8, the version becomes
    // ".0.0.473", and the signature no longer matches even though that version is requested.
    QTest::newRow("version length moved")
        << Damage([](QByteArray& b) { b[b.size() - 20] = 8; }) << QByteArray(".0.0.473") << false << invalid;
    // The program was at least 300 KiB long, so truncating to 300 KiB leaves only program bytes
    // and no signature tail.
    QTest::newRow("unsigned program") << Damage([](QByteArray& b) { b.truncate(300 * 1024); })
                                      << QByteArray("1.0.0.473") << false
                                      << "Die Datei trägt keine Signatur des Herausgebers oder ist unvollständig.";
    QTest::newRow("cut short") << Damage([](QByteArray& b) { b.chop(1); }) << QByteArray("1.0.0.473") << false
                               << "Die Datei trägt keine Signatur des Herausgebers oder ist unvollständig.";
    // A footer with nothing before it, and a version length that reaches beyond the file, are
    // reported as incomplete rather than unsigned.
    QTest::newRow("only the footer")
        << Damage([](QByteArray& b) { b = b.right(20); }) << QByteArray("1.0.0.473") << false
        << "Die Datei ist unvollständig.";
    QTest::newRow("version length beyond the file")
        << Damage([](QByteArray& b) { b[b.size() - 18] = 0x7f; }) << QByteArray("1.0.0.473") << false
        << "Die Datei ist unvollständig.";
    QTest::newRow("empty file") << Damage([](QByteArray& b) { b.clear(); }) << QByteArray("1.0.0.473") << false
                                << "Die Datei trägt keine Signatur des Herausgebers oder ist unvollständig.";
}

// Damages a fresh copy of the release and writes it as "damaged", a file overwritten for each row.
// It then verifies with the original key or a new one; every row must be refused with exactly the
// expected reason.
void TestUpdateCore::damaged_releases_are_refused()
{
    QFETCH(Damage, damage);
    QFETCH(QByteArray, expected_version);
    QFETCH(bool, other_key);
    QFETCH(QString, reason);
    QByteArray bytes = file_bytes(release_);
    damage(bytes);
    const QString damaged = write_file(dir_.filePath("damaged"), bytes);
    const PublicKey key = other_key ? make_key_pair().public_key : key_.public_key;
    const ReleaseVerdict verdict = verify_release(damaged, expected_version, key);
    QVERIFY(!verdict.genuine);
    QCOMPARE(verdict.reason, reason);
}

QTEST_GUILESS_MAIN(TestUpdateCore)
#include "update_core_test.moc"
