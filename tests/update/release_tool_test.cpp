// zelvorant-release end to end: keys, stamped copies of a program, signed and
// published releases, and an update from the published folder.
#include "platform/elf_section.h"
#include "platform/failure.h"
#include "platform/publisher_settings.h"
#include "platform/version_resource.h"
#include "tests/support/test_http_server.h"
#include "update/installer.h"
#include "update/release_signature.h"
#include "update/updater.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Outcome of one child process. exit_code stays -1 when the process did not finish normally, so a
// test that expects 0, 1 or 2 fails instead of matching a crash.
struct Result {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

// Starts the program and waits up to 20 seconds. A timeout or crash yields the default Result with
// empty output; otherwise it returns the exit code and everything written to stdout and stderr.
Result run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// Runs the release tool whose path is given by RELEASE_TOOL, with the given command line.
Result tool(const QStringList& arguments)
{
    return run(RELEASE_TOOL, arguments);
}

// Returns the whole file, or an empty array when it cannot be opened, so checks on missing files
// compare against empty bytes instead of aborting.
QByteArray file_bytes(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Drives the release tool as a separate process. All tests share one temporary folder and the key
// pair made in initTestCase, so later tests read secret.key and public.key from there.
class TestReleaseTool : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void keys_are_new_files();
    void stamp_changes_only_the_copy();
    void stamp_refuses_data();
    void stamp_refuses();
    void sign_verify_publish();
    void refuses_a_program_of_another_version_data();
    void refuses_a_program_of_another_version();
    void update_from_a_published_folder();

private:
    QString path(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
    // The public key text written by keygen, trimmed. It is compared with the fixture's
    // "publisher" output and passed to verify as hex.
    QByteArray public_key_;
};

// Runs before every other test. keygen writes the secret and public key files that stamp, sign and
// verify use later.
void TestReleaseTool::initTestCase()
{
    QCOMPARE(tool({"keygen", path("secret.key"), path("public.key")}).exit_code, 0);
    public_key_ = file_bytes(path("public.key")).trimmed();
}

void TestReleaseTool::keys_are_new_files()
{
    QVERIFY(public_key_from_hex(public_key_));
    // Once trimmed, the secret key file holds 128 characters.
    QCOMPARE(file_bytes(path("secret.key")).trimmed().size(), 128);
    // The mask 0x0077 covers the group and other permission bits, so only the owner may have
    // access to the secret file.
    QCOMPARE(QFile::permissions(path("secret.key")) & 0x0077, QFile::Permissions());
    const QByteArray secret = file_bytes(path("secret.key"));
    // A second keygen onto an existing secret file exits with 1. It leaves the secret unchanged
    // and creates no public key file.
    const Result again = tool({"keygen", path("secret.key"), path("other.key")});
    QCOMPARE(again.exit_code, 1);
    QCOMPARE(file_bytes(path("secret.key")), secret);
    QVERIFY(!QFile::exists(path("other.key")));
    // Exit code 2 when only one path is given.
    QCOMPARE(tool({"keygen", path("only")}).exit_code, 2);
}

// Stamping writes a changed copy. The source fixture keeps its bytes, and the copy reports the new
// version both through get_version and when it is run.
void TestReleaseTool::stamp_changes_only_the_copy()
{
    const QByteArray original = file_bytes(FIXTURE_472);
    const Result stamped = tool({"stamp", FIXTURE_472, path("copy"), "--version", "3.4.5.60000", "--public-key",
                                 path("public.key"), "--base-address", "http://updates.example:81"});
    QCOMPARE(stamped.exit_code, 0);
    QCOMPARE(file_bytes(FIXTURE_472), original);
    QCOMPARE(get_version(path("copy")), QStringLiteral("3.4.5.60000"));
    QCOMPARE(run(path("copy"), {}).out, QByteArray("3.4.5.60000\n"));
    QCOMPARE(run(path("copy"), {"publisher"}).out, "http://updates.example:81\n" + public_key_ + '\n');
    // The copy keeps the original size, so stamping overwrites fields in place rather than growing
    // the file.
    QCOMPARE(file_bytes(path("copy")).size(), original.size());

    // Only what is named changes; the key also given as hex.
    QCOMPARE(tool({"stamp", path("copy"), path("copy2"), "--public-key", QString(64, u'a')}).exit_code, 0);
    // Only the key was named in the second stamp, so the base address and version carry over from
    // the first copy. Sixty-four 'a' characters are accepted as a hex key.
    QCOMPARE(run(path("copy2"), {"publisher"}).out, "http://updates.example:81\n" + QByteArray(64, 'a') + '\n');
    QCOMPARE(get_version(path("copy2")), QStringLiteral("3.4.5.60000"));
}

// Exit code 1 marks values the tool rejects: a fixture without the needed record or settings, a
// version part of 65536, three parts, a short key, or a 256-character base address. Exit code 2
// marks a malformed command line.
void TestReleaseTool::stamp_refuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exit_code");
    QTest::newRow("no version record") << QStringList{FIXTURE_PLAIN, "--version", "1.0.0.1"} << 1;
    QTest::newRow("no publisher settings") << QStringList{FIXTURE_PLAIN, "--base-address", "http://x"} << 1;
    QTest::newRow("part too large") << QStringList{FIXTURE_472, "--version", "1.0.0.65536"} << 1;
    QTest::newRow("three parts") << QStringList{FIXTURE_472, "--version", "1.0.0"} << 1;
    QTest::newRow("short key") << QStringList{FIXTURE_472, "--public-key", "abcd"} << 1;
    QTest::newRow("base address too long") << QStringList{FIXTURE_472, "--base-address", QString(256, u'h')} << 1;
    QTest::newRow("unknown option") << QStringList{FIXTURE_472, "--colour", "red"} << 2;
    QTest::newRow("nothing to stamp") << QStringList{FIXTURE_472} << 2;
}

void TestReleaseTool::stamp_refuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exit_code);
    // The output path goes right after the input program, giving "stamp <program> <refused>
    // <options>". A refused stamp must leave no output file behind.
    arguments.insert(1, path("refused"));
    QCOMPARE(tool(QStringList{"stamp"} + arguments).exit_code, exit_code);
    QVERIFY(!QFile::exists(path("refused")));
}

// sign appends to the stamped program, so the release still starts with the program's bytes.
// verify then checks the version and the key, and publish copies the release into the site folder.
void TestReleaseTool::sign_verify_publish()
{
    QCOMPARE(tool({"stamp", FIXTURE_472, path("new"), "--version", "1.0.0.473"}).exit_code, 0);
    QCOMPARE(tool({"sign", path("new"), path("secret.key"), "1.0.0.473", path("release")}).exit_code, 0);
    QVERIFY(file_bytes(path("release")).startsWith(file_bytes(path("new"))));

    // verify accepts the key either as a file path or directly as hex text.
    QCOMPARE(tool({"verify", path("release"), "1.0.0.473", path("public.key")}).out, QByteArray("genuine\n"));
    const Result other = tool({"verify", path("release"), "1.0.0.474", public_key_});
    QCOMPARE(other.exit_code, 1);
    QCOMPARE(QString::fromUtf8(other.err),
             "Die Datei ist für Version 1.0.0.473 signiert, angefordert war Version 1.0.0.474.\n");
    // An unsigned program fails verification, and signing with the public key file in place of the
    // secret one also fails.
    QCOMPARE(tool({"verify", path("new"), "1.0.0.473", public_key_}).exit_code, 1);
    QCOMPARE(tool({"sign", path("new"), path("public.key"), "1.0.0.473", path("x")}).exit_code, 1);

    const QString site = path("site");
    // publish refuses a release under a version it was not signed for, and it refuses an unsigned
    // program. Only the matching call writes the release as <version>.exe next to ver.txt, whose
    // two CR LF lines hold the product name and the version.
    QCOMPARE(tool({"publish", site, path("release"), "1.0.0.474"}).exit_code, 1);
    QCOMPARE(tool({"publish", site, path("new"), "1.0.0.473"}).exit_code, 1);
    QCOMPARE(tool({"publish", site, path("release"), "1.0.0.473"}).exit_code, 0);
    const QString folder = site + "/services/updates/zelvorant/";
    QCOMPARE(QDir(folder).entryList(QDir::Files), (QStringList{"1.0.0.473.exe", "ver.txt"}));
    QCOMPARE(file_bytes(folder + "1.0.0.473.exe"), file_bytes(path("release")));
    QCOMPARE(file_bytes(folder + "ver.txt"), QByteArray("Zelvorant\r\n1.0.0.473\r\n"));
}

void TestReleaseTool::refuses_a_program_of_another_version_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("error");
    const QString older = "carries version 1.0.0.472 in its version record, not 1.0.0.473";
    const QString none = "has no version record, so it is not version 1.0.0.473";
    QTest::newRow("sign, older record") << "sign" << FIXTURE_472 << older;
    QTest::newRow("sign, no record") << "sign" << FIXTURE_PLAIN << none;
    QTest::newRow("sign, newer record")
        << "sign" << FIXTURE_2_10 << "carries version 2.10.0.65535 in its version record, not 1.0.0.473";
    QTest::newRow("publish, older record") << "publish" << FIXTURE_472 << older;
    QTest::newRow("publish, no record") << "publish" << FIXTURE_PLAIN << none;
}

// A program that names another version in its own record would greet with
// that version after the update and be offered the same update again.
void TestReleaseTool::refuses_a_program_of_another_version()
{
    QFETCH(QString, command);
    QFETCH(QString, program);
    QFETCH(QString, error);
    QTemporaryDir out;
    Result result;
    QString named;
    // sign checks the program's own record, so its error names the input program.
    if (command == "sign") {
        named = program;
        result = tool({"sign", program, path("secret.key"), "1.0.0.473", out.filePath("release")});
    } else {
        // Signed by other means, for the version the program does not carry.
        named = out.filePath("release");
        // sign_release from the library signs without the tool's record check, producing a release
        // that the tool's verify and publish must refuse.
        const KeyPair key = make_key_pair();
        sign_release(program, "1.0.0.473", key.secret_key, named);
        const QByteArray public_key =
            QByteArray(reinterpret_cast<const char*>(key.public_key.data()), 32).toHex();
        const Result verified = tool({"verify", named, "1.0.0.473", public_key});
        QCOMPARE(verified.exit_code, 1);
        QVERIFY2(verified.err.startsWith("Das Programm in der Datei trägt"), verified.err.constData());
        result = tool({"publish", out.filePath("site"), named, "1.0.0.473"});
        // The refused publish creates no site folder.
        QVERIFY(!QFile::exists(out.filePath("site")));
    }
    QCOMPARE(result.exit_code, 1);
    // The error line is the tool name, then the file named, then the row's text.
    QCOMPARE(QString::fromLocal8Bit(result.err), "zelvorant-release: " + named + ' ' + error + '\n');
    // A refused sign writes no release file.
    if (command == "sign")
        QVERIFY(!QFile::exists(out.filePath("release")));
}

void TestReleaseTool::update_from_a_published_folder()
{
    // Two stamped copies of one build: the running 1.0.0.472 with the key and
    // the server's address, the published 1.0.0.473.
    TestHttpServer server;
    QTemporaryDir program_folder;
    const QString program = program_folder.filePath(program_file_name);
    QCOMPARE(tool({"stamp", FIXTURE_472, program, "--public-key", public_key_, "--base-address",
                   server.base_address()}).exit_code, 0);
    QCOMPARE(tool({"stamp", FIXTURE_2_10, path("next"), "--version", "1.0.0.473"}).exit_code, 0);
    QCOMPARE(tool({"sign", path("next"), path("secret.key"), "1.0.0.473", path("next.release")}).exit_code, 0);
    QCOMPARE(tool({"publish", path("next.site"), path("next.release"), "1.0.0.473"}).exit_code, 0);
    server.serve_folder(path("next.site"));

    // The updater gets the base address and key read back from the stamped program's publisher
    // section, just as the running program would.
    const auto settings = decode_publisher_section(*read_elf_section(program, publisher_section_name, 4096));
    QVERIFY(settings);
    QStringList messages;
    QStringList started;
    // Only the first callback (messages) and the fifth (program start, recorded here rather than
    // run) are observed; the others are left empty or do nothing.
    Updater updater({program_folder.path(), settings->base_address, settings->public_key},
                    {[&](const QString& text) { messages.append(text); }, {}, {}, {},
                     [&](const QString& started_program, const QStringList& arguments) {
                         started = QStringList{started_program} + arguments;
                     },
                     [] {}});
    updater.check_and_install(get_version(program));
    QCOMPARE(messages, QStringList{"Update: 1.0.0.473 wird installiert"});
    // After installing, the updater starts the new program with the single argument "update".
    QCOMPARE(started, (QStringList{program, "update"}));
    QCOMPARE(get_version(program), QStringLiteral("1.0.0.473"));
    QCOMPARE(run(program, {}).out, QByteArray("1.0.0.473\n"));
    // The replaced program stays in the folder as "old" and still carries 1.0.0.472.
    QCOMPARE(get_version(program_folder.filePath("old")), QStringLiteral("1.0.0.472"));
}

QTEST_GUILESS_MAIN(TestReleaseTool)
#include "release_tool_test.moc"
