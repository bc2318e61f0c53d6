// The update sequence against a real HTTP server on 127.0.0.1 and a program
// folder holding a stand-in program file.
#include "platform/failure.h"
#include "tests/support/test_http_server.h"
#include "update/installer.h"
#include "update/release_signature.h"
#include "update/updater.h"

#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <QCoreApplication>
#include <QStandardPaths>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads a whole file into memory. A file that cannot be opened gives an empty array, so a missing
// file compares equal to an empty one.
QByteArray file_bytes(const QString& name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Stops the whole test program with qFatal when the file cannot be opened or fewer bytes than
// given are written, so no later comparison runs on a partly written fixture.
void write_file(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(name));
}

QByteArray run(const QString& program)
{
    QProcess process;
    process.start(program, {});
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit)
        return "did not run";
    return process.readAllStandardOutput();
}

// Lists every entry of the folder by name, hidden and system entries included, without "." and
// "..". Tests compare this list to prove that nothing else was left behind, such as a hidden
// download file.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// True only when a runuser executable is found on PATH and the passwd database has a user
// "nobody"; run_as_nobody needs both.
bool can_run_as_nobody()
{
    return !QStandardPaths::findExecutable("runuser").isEmpty() && ::getpwnam("nobody");
}

// Runs one test function of this program again as the user "nobody", with
// ZV_TEST_PROGRAM_FOLDER set to program_folder; whether it passed, and its output.
std::pair<bool, QByteArray> run_as_nobody(const QString& function, const QString& program_folder = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child reads this variable to choose its role. The tests that use it take their setup
    // branch when it is empty and their unprivileged branch when it holds a folder.
    environment.insert("ZV_TEST_PROGRAM_FOLDER", program_folder);
    process.setProcessEnvironment(environment);
    // Merges standard error into standard output so that QTest's PASS line and any failure text
    // are in one buffer, which QVERIFY2 then shows.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStandardPaths::findExecutable("runuser"),
                  {"-u", "nobody", "--", QCoreApplication::applicationFilePath(), function});
    if (!process.waitForFinished(60000))
        return {false, "did not finish"};
    const QByteArray output = process.readAll();
    // An exit code of 0 alone is not enough, because a skipped function also exits with 0. The
    // output must contain the PASS line of exactly this function.
    return {process.exitCode() == 0 && output.contains("PASS   : TestUpdater::" + function.toLatin1() + "()"),
            output};
}

// The path of the version file on the test server; the release path below is built from the
// version that file announces.
constexpr char version_path[] = "/services/updates/zelvorant/ver.txt";
constexpr char release_path[] = "/services/updates/zelvorant/1.0.0.473.exe";
// The first line is the program name and the second the version, each ending in CRLF. That is 11 +
// 11 = 22 bytes, which is the sizeof - 1 the progress checks expect.
constexpr char version_file[] = "Zelvorant\r\n1.0.0.473\r\n";

// Scenarios for leaves_the_program_in_place; the switch there turns each one into a server setup
// or a changed release file.
enum class Case {
    NotNewer, VersionNotFound, VersionRedirect, ConnectionRefused, ServerSilent, VersionStalled, VersionTrickles,
    VersionFileTooLarge, OneLineVersionFile, NoKey, OldExists, ReleaseNotFound, ReleaseRedirect, ReleaseStalled,
    ReleaseTrickles, TruncatedTransfer, ReleaseTooLarge, Unsigned, OtherKey, OlderRelease, FlippedByte, TruncatedFile,
    SwappedBeforeCheck, SwappedBeforePlacing, RecordDiffers, NoRecord,
};

// What the update showed and asked for.
struct Record {
    QStringList messages;
    QByteArray version_file;
    // One entry for each work_begin call, holding the total it announced: one for the version file
    // and one for the release.
    QList<std::int32_t> work_begin;
    // Every progress count in the order it was reported, across both transfers.
    QList<std::int32_t> work;
    QList<QStringList> starts;  // program, then the arguments
    QStringList events;         // "start", "close"
};

}  // namespace

// Registers Case with Qt's metatype system, so that a QTest data column can hold it and QFETCH can
// read it back.
Q_DECLARE_METATYPE(Case)

class TestUpdater : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void installs_a_newer_release();
    void leaves_the_program_in_place_data();
    void leaves_the_program_in_place();
    void refuses_a_version_line_data();
    void refuses_a_version_line();
    void unwritable_folder_changes_nothing();
    void installs_where_hard_links_are_refused();
    void next_start_removes_what_a_killed_update_left();
    void starts_the_new_program_detached();

private:
    // Builds an Updater from the fields as they are at the time of the call, so a test must set
    // them before calling it.
    Updater make_updater(const QByteArray& base_address, bool with_key = true);
    QString program() const { return program_folder_ + u'/' + QLatin1String(program_file_name); }

    // Signed fixtures created once in initTestCase and shared by every test: "473", "472", "other
    // key", "472 as 473" and "plain as 473".
    QTemporaryDir releases_;
    // The secret part signs the fixtures; make_updater gives the public part to the updater.
    KeyPair key_;
    QByteArray signed_473_;
    // Created anew in init, so each test starts with a folder that holds only the program file.
    std::unique_ptr<QTemporaryDir> folder_;
    QString program_folder_;  // folder_, unless a test names another
    // Replaced in init, so served paths and recorded requests never carry over from one test to
    // the next.
    std::unique_ptr<TestHttpServer> server_;
    Record record_;
    // Passed on as transfer_timeout_ms. init sets it to 300 ms, which keeps the stall cases short.
    int idle_limit_ms_ = 0;
    int deadline_ms_ = 0;  // for each request as a whole
    // Called from the work callback after each count has been recorded; tests use it to act at an
    // exact point of the download.
    std::function<void(std::int32_t)> on_work_;  // runs on every progress step
};

void TestUpdater::initTestCase()
{
    // Any proxy would break every request: the client must use none.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", 1));
    // The key pair is made once, so all signed fixtures and every updater share the same public
    // key.
    key_ = make_key_pair();
    sign_release(FIXTURE_473, "1.0.0.473", key_.secret_key, releases_.filePath("473"));
    signed_473_ = file_bytes(releases_.filePath("473"));
    sign_release(FIXTURE_472, "1.0.0.472", key_.secret_key, releases_.filePath("472"));
    // Signed with a fresh key pair that no updater is ever given, so this file's signature cannot
    // match key_.
    sign_release(FIXTURE_473, "1.0.0.473", make_key_pair().secret_key, releases_.filePath("other key"));
    // Genuinely signed, but the programs say they are something else.
    sign_release(FIXTURE_472, "1.0.0.473", key_.secret_key, releases_.filePath("472 as 473"));
    sign_release(FIXTURE_PLAIN, "1.0.0.473", key_.secret_key, releases_.filePath("plain as 473"));
}

// Runs before each test function, so every test gets its own folder, server, record and limits.
void TestUpdater::init()
{
    folder_ = std::make_unique<QTemporaryDir>();
    program_folder_ = folder_->path();
    QVERIFY(QFile::copy(FIXTURE_472, program()));
    // Copies the fixture's permissions so that run(program()) can execute the file.
    QVERIFY(QFile::setPermissions(program(), QFile::permissions(FIXTURE_472)));
    server_ = std::make_unique<TestHttpServer>();
    server_->serve(version_path, TestHttpServer::ok(version_file));
    record_ = Record();
    idle_limit_ms_ = 300;
    // A generous limit for each request as a whole. The trickle cases lower it to 1000 ms so that
    // this deadline, rather than the idle limit, ends the transfer.
    deadline_ms_ = 20000;
    on_work_ = nullptr;
}

Updater TestUpdater::make_updater(const QByteArray& base_address, bool with_key)
{
    UpdateSettings settings;
    settings.program_folder = program_folder_;
    settings.base_address = base_address;
    // Without a key, public_key keeps its default value; the NoKey case relies on this.
    if (with_key)
        settings.public_key = key_.public_key;
    settings.transfer_timeout_ms = idle_limit_ms_;
    settings.version_file_deadline_ms = deadline_ms_;
    settings.release_deadline_ms = deadline_ms_;
    UpdateCallbacks callbacks;
    // Every callback only records into record_, so tests can compare the exact messages and the
    // order of events.
    callbacks.show_message = [this](const QString& text) { record_.messages.append(text); };
    callbacks.version_file_received = [this](const QByteArray& text) { record_.version_file = text; };
    callbacks.work_begin = [this](std::int32_t max) { record_.work_begin.append(max); };
    callbacks.work = [this](std::int32_t count) {
        record_.work.append(count);
        if (on_work_)
            on_work_(count);
    };
    // Records the request instead of starting anything, so no real process is launched during the
    // update tests.
    callbacks.start_program = [this](const QString& program, const QStringList& arguments) {
        record_.starts.append(QStringList{program} + arguments);
        record_.events.append("start");
    };
    callbacks.close_main_window = [this] { record_.events.append("close"); };
    return Updater(settings, callbacks);
}

void TestUpdater::installs_a_newer_release()
{
    // The version file response sets a cookie. The check further down expects the release request
    // to send it back, so both requests must share one cookie store.
    server_->serve(version_path, TestHttpServer::Response{"HTTP/1.1 200 OK", {"Set-Cookie: visit=42; Path=/"},
                                                          version_file, -1, -1, false});
    server_->serve(release_path, TestHttpServer::ok(signed_473_));
    // The update works in the program's folder, whatever the current one is.
    QTemporaryDir elsewhere;
    const QString previous_folder = QDir::currentPath();
    QDir::setCurrent(elsewhere.path());
    make_updater(server_->base_address()).check_and_install("1.0.0.472");
    QDir::setCurrent(previous_folder);

    QCOMPARE(record_.messages, QStringList{"Update: 1.0.0.473 wird installiert"});
    QCOMPARE(record_.version_file, QByteArray(version_file));
    // The new program is started with the argument "update", and this happens before the main
    // window is closed, as the event order shows.
    QCOMPARE(record_.starts, (QList<QStringList>{QStringList{program(), "update"}}));
    QCOMPARE(record_.events, (QStringList{"start", "close"}));
    // One work_begin for each transfer: 22 bytes for the version file, then the size of the
    // release.
    QCOMPARE(record_.work_begin, (QList<std::int32_t>{int(sizeof version_file - 1), int(signed_473_.size())}));
    QCOMPARE(record_.work.first(), int(sizeof version_file - 1));
    // The second count is 0: after the version file's 22 bytes, the count starts again for the
    // release.
    QCOMPARE(record_.work.at(1), 0);  // the progress bar is reset after the version file
    QCOMPARE(record_.work.last(), int(signed_473_.size()));

    QCOMPARE(file_bytes(program()), signed_473_);
    // Masks Qt's permission flags for owner, user, group and others, and expects read, write and
    // execute for owner and user, and read and execute for group and others.
    QCOMPARE(QFile::permissions(program()) & 0x7777, QFile::Permissions(0x7755));
    QCOMPARE(run(program()), QByteArray("1.0.0.473\n"));
    // The previous program is kept as "old" and still runs, and the listing on the next line shows
    // nothing else was left.
    QCOMPARE(run(folder_->filePath("old")), QByteArray("1.0.0.472\n"));
    QCOMPARE(entries(folder_->path()), (QStringList{"Zelvorant", "old"}));

    // Exactly two requests, the version file and then the release; any redirect or retry would
    // change the count.
    const auto& requests = server_->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].request_line, QByteArray("GET /services/updates/zelvorant/ver.txt HTTP/1.1"));
    QCOMPARE(requests[1].request_line, QByteArray("GET /services/updates/zelvorant/1.0.0.473.exe HTTP/1.1"));
    // The recorded header map is looked up by lowercase name; both requests must carry the same
    // accept and user-agent values.
    for (const auto& request : requests) {
        QCOMPARE(request.headers.value("accept"), QByteArray("text/html, */*"));
        QCOMPARE(request.headers.value("user-agent"), QByteArray("Mozilla/3.0 (compatible; Indy Library)"));
    }
    QCOMPARE(requests[1].headers.value("cookie"), QByteArray("visit=42"));

    // The step the new program runs after being started with "update": it shows the success
    // message and removes "old".
    run_post_update_step(folder_->path(), "1.0.0.473",
                         [this](const QString& text) { record_.messages.append(text); });
    QCOMPARE(record_.messages.last(), "Herzlichen Glückwunsch... Update erfolgreich! Version: 1.0.0.473");
    QCOMPARE(entries(folder_->path()), QStringList{"Zelvorant"});
}

void TestUpdater::leaves_the_program_in_place_data()
{
    // Columns: the scenario, the text of the Failure expected to be thrown (empty when none is
    // thrown), and the messages expected to be shown.
    QTest::addColumn<Case>("scenario");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("messages");
    const QString installing = "Update: 1.0.0.473 wird installiert";
    // Builds the expected pair for a refused download: first the installing message, then the
    // refusal with its reason. A refusal is shown as a message, not thrown, so these rows expect
    // no failure.
    const auto refused = [&](const QString& reason) {
        return QStringList{installing, "Die heruntergeladene Datei hat die Echtheitsprüfung nicht bestanden: " +
                                           reason + " Das Update wurde nicht installiert."};
    };
    const QString timeout = "Zeitüberschreitung: Der Server sendet keine Daten mehr";
    const QString too_slow = "Zeitüberschreitung: Die Übertragung dauert zu lange";
    const QString too_large = "Die Antwort des Servers ist größer als erlaubt (höchstens %1 Bytes)";
    const QString invalid = "Die Signatur ist ungültig: Die Datei wurde verändert oder stammt nicht vom Herausgeber.";

    // The served version equals the running one, so only this message is shown and nothing is
    // downloaded.
    QTest::newRow("not newer") << Case::NotNewer << QString()
                               << QStringList{"Ihre Version (1.0.0.472) ist bereits die derzeit aktuellste oder "
                                              "eine neuere."};
    // Version file failures throw before any message, so their message lists are empty.
    QTest::newRow("version file 404") << Case::VersionNotFound << "HTTP/1.1 404 Not Found" << QStringList{};
    QTest::newRow("version file redirect") << Case::VersionRedirect << "HTTP/1.1 302 Found" << QStringList{};
    QTest::newRow("connection refused") << Case::ConnectionRefused << "Connection refused" << QStringList{};
    QTest::newRow("server never answers") << Case::ServerSilent << timeout << QStringList{};
    QTest::newRow("version file stalls") << Case::VersionStalled << timeout << QStringList{};
    QTest::newRow("version file trickles") << Case::VersionTrickles << too_slow << QStringList{};
    // A 64 KiB cap, so the limit in the message reads 65536 Bytes.
    QTest::newRow("version file too large")
        << Case::VersionFileTooLarge << too_large.arg(64 * 1024) << QStringList{};
    QTest::newRow("version file with one line")
        << Case::OneLineVersionFile << "'' ist kein gültiger Integerwert" << QStringList{};
    QTest::newRow("no key configured")
        << Case::NoKey << QString()
        << QStringList{"Version 1.0.0.473 ist verfügbar, wird aber nicht installiert: In diesem Programm ist kein "
                       "Schlüssel des Herausgebers hinterlegt, mit dem sich die Echtheit eines Updates prüfen "
                       "ließe."};
    // %1 stands for the program folder; the test body fills it in before comparing.
    QTest::newRow("old left over")
        << Case::OldExists << "Datei \"%1/Zelvorant\" kann nicht erstellt werden. Die Datei ist bereits vorhanden"
        << QStringList{};
    // Release failures come after the installing message, so that message is always expected.
    QTest::newRow("release 404") << Case::ReleaseNotFound << "HTTP/1.1 404 Not Found" << QStringList{installing};
    QTest::newRow("release redirect")
        << Case::ReleaseRedirect << "HTTP/1.1 301 Moved Permanently" << QStringList{installing};
    QTest::newRow("release stalls") << Case::ReleaseStalled << timeout << QStringList{installing};
    QTest::newRow("release trickles") << Case::ReleaseTrickles << too_slow << QStringList{installing};
    QTest::newRow("connection closed early")
        << Case::TruncatedTransfer << "Die Verbindung wurde vor dem Ende der Datei getrennt"
        << QStringList{installing};
    QTest::newRow("release too large")
        << Case::ReleaseTooLarge << too_large.arg(256 * 1024 * 1024) << QStringList{installing};
    QTest::newRow("unsigned release")
        << Case::Unsigned << QString()
        << refused("Die Datei trägt keine Signatur des Herausgebers oder ist unvollständig.");
    QTest::newRow("signed with another key") << Case::OtherKey << QString() << refused(invalid);
    QTest::newRow("older release offered as newer")
        << Case::OlderRelease << QString()
        << refused("Die Datei ist für Version 1.0.0.472 signiert, angefordert war Version 1.0.0.473.");
    QTest::newRow("one flipped byte") << Case::FlippedByte << QString() << refused(invalid);
    QTest::newRow("release cut short")
        << Case::TruncatedFile << QString()
        << refused("Die Datei trägt keine Signatur des Herausgebers oder ist unvollständig.");
    QTest::newRow("program of another version")
        << Case::RecordDiffers << QString()
        << refused("Das Programm in der Datei trägt die Version 1.0.0.472, signiert ist es für Version 1.0.0.473.");
    QTest::newRow("program without a version")
        << Case::NoRecord << QString()
        << refused("Das Programm in der Datei trägt keine Versionsangabe, signiert ist es für Version 1.0.0.473.");
    // What is checked and installed is what was downloaded, whatever the
    // download's name comes to hold meanwhile.
    QTest::newRow("damaged download, genuine file put under its name")
        << Case::SwappedBeforeCheck << QString() << refused(invalid);
    QTest::newRow("genuine download, a copy put under its name")
        << Case::SwappedBeforePlacing
        << "Datei \"%1/Zelvorant\" kann nicht erstellt werden. Die heruntergeladene Datei wurde während der "
           "Installation ersetzt"
        << QStringList{installing};
}

void TestUpdater::leaves_the_program_in_place()
{
    QFETCH(Case, scenario);
    QFETCH(QString, failure);
    QFETCH(QStringList, messages);
    using Response = TestHttpServer::Response;
    // Replaced only in the ConnectionRefused case, where the requests must go to a port with no
    // listener.
    QByteArray base = server_->base_address();
    // Starts as the genuine release. Cases replace or damage it, or clear it when they serve
    // release_path themselves.
    QByteArray release = signed_473_;
    // Contents of an "old" file left by an earlier run; the OldExists case checks that this
    // content survives.
    const QByteArray previous_old("an old program left by an earlier run");
    switch (scenario) {
    case Case::NotNewer: server_->serve(version_path, TestHttpServer::ok("x\n1.0.0.472\n")); break;
    case Case::VersionNotFound: server_->serve(version_path, TestHttpServer::status("HTTP/1.1 404 Not Found")); break;
    case Case::VersionRedirect:
        server_->serve(version_path, TestHttpServer::status("HTTP/1.1 302 Found", {"Location: /elsewhere"}));
        server_->serve("/elsewhere", TestHttpServer::ok(version_file));
        break;
    case Case::ConnectionRefused: {
        // Listening gives a free port. The server is destroyed at the end of this block, so
        // nothing listens there when the updater connects and the connection is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        base = "http://127.0.0.1:" + QByteArray::number(closed.serverPort());
        break;
    }
    // Per the row, the server never answers, and the 300 ms idle limit is expected to end the
    // request.
    case Case::ServerSilent: server_->serve(version_path, Response{"", {}, {}, -1, -1, true}); break;
    case Case::VersionStalled:
        server_->serve(version_path, Response{"HTTP/1.1 200 OK", {}, version_file, -1, 5, true});
        break;
    // Never idle for the idle limit, but four seconds in all.
    case Case::VersionTrickles:
        server_->serve_trickling(version_path, version_file + QByteArray(80, 'x'), 40, 100);
        // With the deadline lowered to 1000 ms, the whole transfer runs out before the trickle
        // ends, giving the too_slow failure.
        deadline_ms_ = 1000;
        break;
    case Case::VersionFileTooLarge:
        // 22 bytes of version file plus 65536 filler bytes, which is over the 64 KiB cap.
        server_->serve(version_path, TestHttpServer::ok(version_file + QByteArray(64 * 1024, 'x')));
        break;
    // A single line with no CRLF, so the version is missing; the expected failure names an empty
    // string as the invalid integer.
    case Case::OneLineVersionFile: server_->serve(version_path, TestHttpServer::ok("1.0.0.473")); break;
    // An existing "old" must stop the update before the release is requested, and it must keep its
    // content.
    case Case::OldExists: write_file(folder_->filePath("old"), previous_old); break;
    case Case::ReleaseNotFound: release.clear(); break;
    case Case::ReleaseRedirect:
        server_->serve(release_path, TestHttpServer::status("HTTP/1.1 301 Moved Permanently", {"Location: /x.exe"}));
        server_->serve("/x.exe", TestHttpServer::ok(signed_473_));
        release.clear();
        break;
    case Case::ReleaseStalled:
        server_->serve(release_path, Response{"HTTP/1.1 200 OK", {}, signed_473_, -1, 1000, true});
        release.clear();
        break;
    case Case::ReleaseTrickles:
        server_->serve_trickling(release_path, signed_473_, 40, 100);
        release.clear();
        deadline_ms_ = 1000;
        break;
    case Case::TruncatedTransfer:
        server_->serve(release_path, Response{"HTTP/1.1 200 OK", {}, signed_473_, -1, 1000, false});
        release.clear();
        break;
    case Case::ReleaseTooLarge:
        // Announces one byte more than the 256 MiB cap, so the size alone decides the refusal.
        server_->serve(release_path, Response{"HTTP/1.1 200 OK", {}, "", 256LL * 1024 * 1024 + 1, 0, true});
        release.clear();
        break;
    case Case::Unsigned: release = file_bytes(FIXTURE_473); break;
    case Case::OtherKey: release = file_bytes(releases_.filePath("other key")); break;
    case Case::OlderRelease: release = file_bytes(releases_.filePath("472")); break;
    // Flipping one bit keeps the size, but the signature no longer verifies.
    case Case::FlippedByte: release[100] = static_cast<char>(release[100] ^ 0x10); break;
    // Drops the last third of the release, so the signature is incomplete.
    case Case::TruncatedFile: release.chop(release.size() / 3); break;
    case Case::RecordDiffers: release = file_bytes(releases_.filePath("472 as 473")); break;
    case Case::NoRecord: release = file_bytes(releases_.filePath("plain as 473")); break;
    case Case::SwappedBeforeCheck:
    case Case::SwappedBeforePlacing:
        // Only the check-first case damages the download. The genuine file swapped in afterwards
        // would verify, so the expected invalid signature shows that the check reads the bytes
        // actually downloaded.
        if (scenario == Case::SwappedBeforeCheck)
            release[100] = static_cast<char>(release[100] ^ 0x10);
        // Once the last byte is written, a genuine file takes the download's name.
        on_work_ = [this, size = release.size()](std::int32_t count) {
            const QStringList downloads =
                QDir(folder_->path()).entryList({".Zelvorant-update-*"}, QDir::Hidden | QDir::Files);
            if (count != size || downloads.size() != 1)
                return;
            write_file(releases_.filePath("genuine copy"), signed_473_);
            QVERIFY(::rename(QFile::encodeName(releases_.filePath("genuine copy")).constData(),
                             QFile::encodeName(folder_->filePath(downloads.first())).constData()) == 0);
        };
        break;
    case Case::NoKey: break;
    }
    // Cases that cleared release either serve release_path themselves or must not be asked for it.
    if (!release.isEmpty())
        server_->serve(release_path, TestHttpServer::ok(release));

    QString thrown;
    try {
        // Only NoKey builds the updater without the public key.
        make_updater(base, scenario != Case::NoKey).check_and_install("1.0.0.472");
    } catch (const Failure& f) {
        thrown = f.text();
    }
    // Fills %1 with the program folder only for rows that contain it.
    QCOMPARE(thrown, failure.contains("%1") ? failure.arg(folder_->path()) : failure);
    QCOMPARE(record_.messages, messages);
    // No case may start the new program or close the main window.
    QVERIFY(record_.events.isEmpty());

    // The earlier program stands under its name, runnable; nothing else is left.
    QCOMPARE(file_bytes(program()), file_bytes(FIXTURE_472));
    QCOMPARE(run(program()), QByteArray("1.0.0.472\n"));
    // The earlier "old" is kept with its content, and the release is never requested.
    if (scenario == Case::OldExists) {
        QCOMPARE(file_bytes(folder_->filePath("old")), previous_old);
        QCOMPARE(entries(folder_->path()), (QStringList{"Zelvorant", "old"}));
        QVERIFY(!server_->requested(release_path));
    } else {
        QCOMPARE(entries(folder_->path()), QStringList{"Zelvorant"});
    }
    // The updater must not follow redirects, so neither redirect target is ever fetched.
    if (scenario == Case::VersionRedirect || scenario == Case::ReleaseRedirect)
        QVERIFY(!server_->requested("/elsewhere") && !server_->requested("/x.exe"));
    if (scenario == Case::NoKey)
        QVERIFY(!server_->requested(release_path));
}

void TestUpdater::refuses_a_version_line_data()
{
    QTest::addColumn<QByteArray>("served_version_file");
    const auto file = [](const char* line, qsizetype size = -1) {
        return "Zelvorant\r\n" + (size < 0 ? QByteArray(line) : QByteArray(line, size)) + "\r\n";
    };
    QTest::newRow("zero byte and a tail") << file("1.0.0.473\0 Bitte neues Passwort eingeben", 41);
    QTest::newRow("zero byte at the end") << file("1.0.0.473\0", 10);
    QTest::newRow("text after the number") << file("1.0.0.473 beta");
    QTest::newRow("leading blank") << file(" 1.0.0.473");
    QTest::newRow("sign") << file("+1.0.0.473");
    QTest::newRow("hexadecimal part") << file("1.0.0.$1D9");
    QTest::newRow("path") << file("1.0.0.473/../../x");
    QTest::newRow("tab") << file("1.0.0.473\t");
    QTest::newRow("letter in a part never converted") << file("0.9.x.y");
    QTest::newRow("byte above ASCII") << file("1.0.0.473\xe4");
}

// The version line is checked before a message shows it or a request is
// built from it.
void TestUpdater::refuses_a_version_line()
{
    // Each row's version line must be rejected before any message is shown or any release request
    // is made.
    QFETCH(QByteArray, served_version_file);
    server_->serve(version_path, TestHttpServer::ok(served_version_file));
    server_->serve(release_path, TestHttpServer::ok(signed_473_));
    QString thrown;
    try {
        make_updater(server_->base_address()).check_and_install("1.0.0.472");
    } catch (const Failure& f) {
        thrown = f.text();
    }
    QCOMPARE(thrown, "Die Versionsangabe des Update-Servers ist ungültig: Sie darf nur aus Ziffern und Punkten "
                     "bestehen");
    QCOMPARE(record_.messages, QStringList{});
    // The version_file callback still receives the raw bytes as served, even though the line in
    // them is rejected.
    QCOMPARE(record_.version_file, served_version_file);
    // Only the version file was requested, so no request was ever built from the rejected line.
    QCOMPARE(server_->requests().size(), 1);
    QCOMPARE(entries(folder_->path()), QStringList{"Zelvorant"});
    QCOMPARE(file_bytes(program()), file_bytes(FIXTURE_472));
}

void TestUpdater::unwritable_folder_changes_nothing()
{
    // Permission bits do not restrict the superuser, so the test runs this function again as
    // "nobody", where geteuid is not 0 and the normal path is taken.
    if (::geteuid() == 0) {
        // The superuser may write everywhere: run this case as an ordinary user.
        if (!can_run_as_nobody())
            QSKIP("the superuser may write everywhere, and there is no way to run as another user");
        const auto [passed, output] = run_as_nobody("unwritable_folder_changes_nothing");
        QVERIFY2(passed, output.constData());
        return;
    }
    server_->serve(release_path, TestHttpServer::ok(signed_473_));
    // The owner may list and enter the folder but may not create, rename or delete anything in it.
    QVERIFY(QFile::setPermissions(folder_->path(), QFile::ReadOwner | QFile::ExeOwner));
    // No Failure is expected here: an unwritable folder is reported as a message, and the release
    // is not downloaded.
    make_updater(server_->base_address()).check_and_install("1.0.0.472");
    // Write permission is restored before any comparison can return early, so QTemporaryDir can
    // still remove the folder.
    QFile::setPermissions(folder_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(record_.messages,
             QStringList{"Version 1.0.0.473 ist verfügbar, kann aber nicht installiert werden: Sie dürfen im "
                         "Programmordner \"" + folder_->path() + "\" nichts ändern. Bitte aktualisieren Sie "
                         "Zelvorant über die Paketverwaltung Ihres Systems."});
    QVERIFY(!server_->requested(release_path));
    QCOMPARE(entries(folder_->path()), QStringList{"Zelvorant"});
}

// With fs.protected_hardlinks=1 an ordinary user may not link to a file of
// another user that he cannot write: the program file of an install that
// the user may update but did not create. "old" is then a full copy.
void TestUpdater::installs_where_hard_links_are_refused()
{
    // An empty variable means the superuser side, which prepares the folder; a set variable means
    // the child running as "nobody".
    const QString given_folder = qEnvironmentVariable("ZV_TEST_PROGRAM_FOLDER");
    if (given_folder.isEmpty()) {
        if (::geteuid() != 0 || !can_run_as_nobody())
            QSKIP("needs the superuser to give the program file to another user, and a way to run as another user");
        // The Linux sysctl that controls protected hard links; the test is only meaningful when it
        // is set to 1.
        if (file_bytes("/proc/sys/fs/protected_hardlinks").trimmed() != "1")
            QSKIP("hard links to other users' files are allowed here");
        // A folder of the ordinary user, holding a program file of the superuser.
        const passwd* nobody = ::getpwnam("nobody");
        QTemporaryDir shared;
        // The folder belongs to "nobody" with mode 0755, so that user may create and rename
        // entries in it.
        QVERIFY(::chown(QFile::encodeName(shared.path()).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
        QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 0755) == 0);
        // Copied by the superuser, so the program file belongs to the superuser and "nobody" may
        // read and run it but not write it.
        const QString program = shared.filePath(program_file_name);
        QVERIFY(QFile::copy(FIXTURE_472, program));
        QVERIFY(::chmod(QFile::encodeName(program).constData(), 0755) == 0);

        const auto [passed, output] = run_as_nobody("installs_where_hard_links_are_refused", shared.path());
        QVERIFY2(passed, output.constData());
        // In the prepared folder, "old" must belong to "nobody" and have a single link, which
        // shows it is a new file and not a second name of the superuser's file. The mode 0755 must
        // be carried over.
        struct stat old {};
        QCOMPARE(::stat(QFile::encodeName(shared.filePath("old")).constData(), &old), 0);
        QCOMPARE(old.st_uid, nobody->pw_uid);  // a copy, not a second name
        QCOMPARE(old.st_nlink, nlink_t(1));
        QCOMPARE(old.st_mode & 07777, mode_t(0755));
        QCOMPARE(file_bytes(shared.filePath("old")), file_bytes(FIXTURE_472));
        return;
    }
    // As the ordinary user, in the folder prepared above.
    program_folder_ = given_folder;
    server_->serve(release_path, TestHttpServer::ok(signed_473_));
    make_updater(server_->base_address()).check_and_install("1.0.0.472");
    QCOMPARE(record_.messages, QStringList{"Update: 1.0.0.473 wird installiert"});
    QCOMPARE(record_.events, (QStringList{"start", "close"}));
    QCOMPARE(run(program()), QByteArray("1.0.0.473\n"));
    QCOMPARE(run(program_folder_ + "/old"), QByteArray("1.0.0.472\n"));
    QCOMPARE(entries(program_folder_), (QStringList{"Zelvorant", "old"}));
}

// An update killed during its download leaves its temporary file; the next
// start removes it, and only files of updates that no longer run.
void TestUpdater::next_start_removes_what_a_killed_update_left()
{
    const QString given_folder = qEnvironmentVariable("ZV_TEST_PROGRAM_FOLDER");
    if (!given_folder.isEmpty()) {
        // The update that is killed: its release never arrives.
        program_folder_ = given_folder;
        // Raised to 60 s so that the stalled release never times out; the parent kills this
        // process while it waits.
        idle_limit_ms_ = 60000;
        server_->serve(release_path, TestHttpServer::Response{"HTTP/1.1 200 OK", {}, signed_473_, -1, 1000, true});
        make_updater(server_->base_address()).check_and_install("1.0.0.472");
        // Reached only if check_and_install returns, which it should never do before the parent
        // kills the process.
        QFAIL("the update was not killed");
    }
    const auto leftovers = [this] {
        return QDir(folder_->path()).entryList({".Zelvorant-update-*"}, QDir::Hidden | QDir::AllEntries | QDir::System);
    };
    QProcess update;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZV_TEST_PROGRAM_FOLDER", folder_->path());
    update.setProcessEnvironment(environment);
    // Runs this same test program with the function's name, so only this function runs in the
    // child, which then takes the branch above.
    update.start(QCoreApplication::applicationFilePath(), {"next_start_removes_what_a_killed_update_left"});
    QVERIFY(update.waitForStarted());
    // Waits up to 20 s for the child's download file to appear before killing it.
    QTRY_VERIFY_WITH_TIMEOUT(!leftovers().isEmpty(), 20000);
    const qint64 killed = update.processId();
    update.kill();
    QVERIFY(update.waitForFinished());
    const QStringList left = leftovers();
    QCOMPARE(left.size(), 1);
    // The leftover's name carries the killed process's pid, followed by a dash.
    QVERIFY2(left.first().startsWith(".Zelvorant-update-" + QString::number(killed) + '-'), qPrintable(left.first()));

    // Not ours, or of an update that still runs: kept.
    const QString dead = QString::number(killed);
    const QString live = QString::number(::getpid());
    // Matches the pattern with the dead pid, so it must be removed; it is the only such name that
    // is not added to kept.
    const QString stale_too = ".Zelvorant-update-" + dead + "-aB3dE9";
    write_file(folder_->filePath(stale_too), "stale");
    // Each name differs from a removable one in one way: a pid that is alive (this process), a
    // ".bak" suffix, no pid, pid 0, no leading dot, a four-character tail instead of six, or a
    // negative pid.
    QStringList kept{".Zelvorant-update-" + live + "-aB3dE9", ".Zelvorant-update-" + dead + "-aB3dE9.bak",
                     ".Zelvorant-update-aB3dE9", ".Zelvorant-update-0-aB3dE9", "Zelvorant-update-" + dead + "-aB3dE9",
                     ".Zelvorant-update-" + dead + "-aB3d", ".Zelvorant-update--1-aB3dE9"};
    for (const QString& name : kept)
        write_file(folder_->filePath(name), "kept");
    // A folder and a symbolic link with the dead pid are expected to be kept as well; the link
    // points to the stale file that is removed.
    kept << ".Zelvorant-update-" + dead + "-folder" << ".Zelvorant-update-" + dead + "-link01";
    QVERIFY(QDir(folder_->path()).mkdir(kept.at(kept.size() - 2)));
    QVERIFY(QFile::link(folder_->filePath(stale_too), folder_->filePath(kept.last())));
    // Only the superuser can give a file to another user. When that is possible, a file of
    // "nobody" with the dead pid is expected to be kept.
    if (const passwd* nobody = ::getpwnam("nobody"); nobody && ::geteuid() == 0) {
        kept << ".Zelvorant-update-" + dead + "-nobody";
        write_file(folder_->filePath(kept.last()), "another user's");
        QVERIFY(::chown(QFile::encodeName(folder_->filePath(kept.last())).constData(), nobody->pw_uid, 0) == 0);
    }

    remove_stale_update_files(folder_->path());
    // "old", left by the killed update, and the program file are expected to remain.
    kept << "Zelvorant" << "old";
    kept.sort();
    QCOMPARE(entries(folder_->path()), kept);
    QCOMPARE(file_bytes(program()), file_bytes(FIXTURE_472));
}

void TestUpdater::starts_the_new_program_detached()
{
    const QString report = folder_->filePath("report");
    // The fixture writes its version, its current folder and its arguments to this file.
    qputenv("ZV_FIXTURE_REPORT", QFile::encodeName(report));
    QTemporaryDir current;
    const QString previous_folder = QDir::currentPath();
    QDir::setCurrent(current.path());
    // Started from a different current folder, which the report must show the new program
    // inherited.
    const pid_t pid = start_detached(program(), {"update"});
    QDir::setCurrent(previous_folder);
    qunsetenv("ZV_FIXTURE_REPORT");
    QVERIFY(pid > 0);
    int status = 0;
    // waitpid on the returned pid succeeds, so it is a child of this process and can be reaped.
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QCOMPARE(file_bytes(report), "1.0.0.472 " + QFile::encodeName(current.path()) + " update\n");
    // A program that does not exist gives -1 instead of a pid.
    QCOMPARE(start_detached(folder_->filePath("missing"), {"update"}), pid_t(-1));
}

// Creates a QCoreApplication without a GUI. Function names given on the command line select which
// tests run, which the child processes above rely on.
QTEST_GUILESS_MAIN(TestUpdater)
#include "updater_test.moc"
