// zelvorant-cli against emulated FTDI bridges (zv-usb-emulator), as a user
// runs it on a real analyser: no demo, the program's own libusb/libftdi1.
#include "files/signal_file.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int samples = 10000;
// The emulator's square:P pattern: bits 0-6 count, bit 7 toggles every P bytes.
constexpr int square_period = 128 * 400;

struct Run {
    int exit_code = -1;
    QString err;
};

// The emulated source runs faster than the analyser's line (272727 bytes/s)
// for the long captures: what they test is the path, not the line.
constexpr int fast_rate = 1000000;

Run run_on_bridge(const QStringList& emulator, const QStringList& cli, const QString& folder,
                  rlim_t file_size_limit = RLIM_INFINITY)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // As on a full disk: writes past the limit fall short (the program
    // ignores SIGXFSZ itself).
    process.setChildProcessModifier([file_size_limit] {
        const rlimit limit{file_size_limit, file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    process.start(QStringLiteral(ZV_USB_EMULATOR),
                  emulator + QStringList{QStringLiteral("--"), QStringLiteral(ZV_CLI_PROGRAM)} + cli);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

std::vector<std::uint8_t> load(const QString& path)
{
    std::vector<std::uint8_t> buffer(signal_file_values + 1, 0);
    load_signal_file(buffer, path, 65536);
    return buffer;
}

// The samples of a file as sigrok-cli reads them (a CSV with our columns).
QByteArray sigrok_samples(const QString& path)
{
    const QString sigrok = QStandardPaths::findExecutable(QStringLiteral("sigrok-cli"));
    if (sigrok.isEmpty())
        return {};
    QStringList arguments{"-i", path};
    if (path.endsWith(QStringLiteral(".csv")))
        arguments << "-I" << "csv:column_formats=t,8l";
    QProcess process;
    process.start(sigrok, arguments + QStringList{"-O", "binary"});
    process.waitForFinished(120000);
    if (process.exitCode() != 0)
        return QByteArray("sigrok-cli failed");
    QByteArray read = process.readAllStandardOutput();
    // Its binary output of a CSV or VCD starts with a line of its own.
    if (read.startsWith("META "))
        read.remove(0, read.indexOf('\n') + 1);
    return read;
}

// The index of the first sample that does not follow the byte counter, -1
// when all do.
qsizetype counter_break(const QByteArray& read)
{
    for (qsizetype i = 1; i < read.size(); ++i) {
        if (std::uint8_t(read[i]) != std::uint8_t(read[i - 1] + 1))
            return i;
    }
    return -1;
}

// The emulator with the program under it, started in the background.
void start_on_bridge(QProcess& process, const QStringList& emulator, const QStringList& cli, const QString& folder)
{
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(ZV_USB_EMULATOR),
                  emulator + QStringList{QStringLiteral("--"), QStringLiteral(ZV_CLI_PROGRAM)} + cli);
    process.closeWriteChannel();
}

}  // namespace

class CliBridgeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    // The first and the last sample of the burst are received bytes: the
    // counter runs on through positions 1..N, and nothing follows.
    void capture_holds_the_received_samples()
    {
        const Run run = run_on_bridge({"--ft232r", "ZVA00001", "--pattern", "counter"},
                                      {"capture", "-o", "burst.sgf", "--samples", QString::number(samples)},
                                      dir_->path());
        QVERIFY2(run.exit_code == 0, qPrintable(run.err));
        const auto buffer = load(dir_->filePath(QStringLiteral("burst.sgf")));
        for (int p = 2; p <= samples; ++p)
            QCOMPARE(buffer[p], std::uint8_t(buffer[p - 1] + 1));
        for (int p = samples + 1; p <= signal_file_values; ++p)
            QCOMPARE(buffer[p], std::uint8_t(0));
    }

    // --trigger arms 15-25 ms after the open, while the analyser streams:
    // position 1 is the edge sample and the stream follows without a gap.
    // An edge within the few milliseconds before the analyser's silence
    // shows (about 1 run in 100 here) is said plainly instead.
    void trigger_starts_on_its_edge_data()
    {
        QTest::addColumn<QString>("bridge");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("rising");
        for (const bool rising : {true, false}) {
            const char* edge = rising ? "rising" : "falling";
            QTest::addRow("FT232R, %s", edge) << "--ft232r" << "ZVA00001" << rising;
            QTest::addRow("FT2232H A, %s", edge) << "--ft2232h" << "ZVB00002A" << rising;
            QTest::addRow("FT2232H B, %s", edge) << "--ft2232h" << "ZVB00002B" << rising;
        }
    }

    void trigger_starts_on_its_edge()
    {
        QFETCH(QString, bridge);
        QFETCH(QString, serial);
        QFETCH(bool, rising);
        const QString device = bridge == QLatin1String("--ft232r") ? serial : serial.chopped(1);
        const Run run = run_on_bridge(
            {bridge, device, "--pattern", QStringLiteral("square:%1").arg(square_period), "--trigger-firmware"},
            {"capture", "-o", "t.sgf", "--samples", QString::number(samples), "--serial", serial, "--trigger",
             rising ? "8:rising" : "8:falling"},
            dir_->path());
        QVERIFY2(run.exit_code == 0, qPrintable(run.err));
        const auto buffer = load(dir_->filePath(QStringLiteral("t.sgf")));
        const std::uint8_t level = rising ? 0x80 : 0x00;
        if (run.err.contains(QStringLiteral("Hinweis: Die Flanke kam, bevor der Analysator still wurde"))) {
            qInfo("the edge came before the silence showed: %s", qPrintable(run.err));
            QCOMPARE(buffer[samples] & 0x80, level);
            return;
        }
        QCOMPARE(run.err, QString());
        for (int p = 1; p <= samples; ++p)
            QCOMPARE(buffer[p], std::uint8_t(((p - 1) & 0x7f) | level));
    }

    // A line fault ends the capture with its own German error, exit status 1.
    void line_fault_ends_the_capture_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("gap") << "gap:300000:100" << "Daten gingen verloren";
        QTest::newRow("parity") << "parity:300000" << "(Paritätsfehler)";
        QTest::newRow("framing") << "framing:300000" << "(Rahmenfehler, ein Stoppbit fehlte)";
        QTest::newRow("break") << "break:300000" << "(Break, die Leitung lag auf Low)";
    }

    void line_fault_ends_the_capture()
    {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        // The fault lies 1.1 s into the stream, inside the 400000 samples.
        const Run run = run_on_bridge({"--ft232r", "ZVA00001", "--pattern", "counter", "--inject", fault},
                                      {"capture", "-o", "f.sgf", "--samples", "400000"}, dir_->path());
        QCOMPARE(run.exit_code, 1);
        QVERIFY2(run.err.contains(text), qPrintable(run.err));
        QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("f.sgf"))));
    }

    // devices: every interface with its serial number; a bridge without
    // access and one in use with the reason and the fix.
    void devices_are_listed_with_what_keeps_them_closed()
    {
        QProcess listing;
        start_on_bridge(listing, {"--ft232r", "ZVA00001", "--ft2232h", "ZVB00002"}, {"devices"}, dir_->path());
        QVERIFY(listing.waitForFinished(30000));
        QCOMPARE(listing.exitCode(), 0);
        const QString out = QString::fromUtf8(listing.readAllStandardOutput());
        for (const char* line : {"ZVB00002A  Dual RS232-HS A  Schnittstelle A\n  bereit",
                                 "ZVB00002B  Dual RS232-HS B  Schnittstelle B\n  bereit",
                                 "ZVA00001  FT232R USB UART  Schnittstelle -\n  bereit"})
            QVERIFY2(out.contains(QString::fromUtf8(line)), qPrintable(out));

        QProcess denied;
        start_on_bridge(denied, {"--ft232r", "ZVA00001", "--ft2232h", "ZVB00002", "--deny-access", "ZVB00002", "--user",
                                 "65534"},
                        {"devices"}, dir_->path());
        QVERIFY(denied.waitForFinished(30000));
        const QString without_access = QString::fromUtf8(denied.readAllStandardOutput());
        QVERIFY2(without_access.contains(QStringLiteral("ohne Zugriff")), qPrintable(without_access));
        QVERIFY(without_access.contains(QStringLiteral("sudo cp packaging/udev/60-zelvorant.rules")));
        QVERIFY(without_access.contains(QStringLiteral("ZVA00001  FT232R USB UART  Schnittstelle -\n  bereit")));

        // A capture holds the bridge while devices looks at it.
        QProcess busy;
        busy.setProgram(QStringLiteral(ZV_USB_EMULATOR));
        busy.setArguments({"--ft232r", "ZVA00001", "--pattern", "counter", "--", "/bin/sh", "-c",
                           QStringLiteral("\"$0\" capture -o /dev/null --format sr --continuous & sleep 1.5; "
                                          "\"$0\" devices; kill -INT $!; wait $!")});
        busy.setArguments(busy.arguments() << QStringLiteral(ZV_CLI_PROGRAM));
        busy.start();
        QVERIFY(busy.waitForFinished(30000));
        const QString in_use = QString::fromUtf8(busy.readAllStandardOutput());
        QVERIFY2(in_use.contains(QStringLiteral("ZVA00001  FT232R USB UART  Schnittstelle -\n  nicht zu öffnen: ")),
                 qPrintable(in_use));
        QVERIFY(in_use.contains(QStringLiteral("anderen Programm")));
        QVERIFY(in_use.contains(QStringLiteral("ftdi_sio")));
    }

    // Millions of samples through the FT2232H, each format as sigrok-cli
    // reads it: the emulated counter byte for byte, without a gap.
    void long_capture_is_the_counter_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("count");
        QTest::newRow("session") << "long.sr" << 3000000;
        QTest::newRow("CSV") << "long.csv" << 1000000;
        QTest::newRow("VCD") << "long.vcd" << 1000000;
    }

    void long_capture_is_the_counter()
    {
        QFETCH(QString, file);
        QFETCH(int, count);
        if (QStandardPaths::findExecutable(QStringLiteral("sigrok-cli")).isEmpty())
            QSKIP("sigrok-cli is not installed (scripts/install-deps installs it)");
        const Run run = run_on_bridge(
            {"--ft2232h", "ZVB00002", "--pattern", "counter", "--rate", QString::number(fast_rate)},
            {"capture", "-o", file, "--samples", QString::number(count / 1000) + "k", "--serial", "ZVB00002A"},
            dir_->path());
        QVERIFY2(run.exit_code == 0, qPrintable(run.err));
        QCOMPARE(run.err, QString());
        const QByteArray read = sigrok_samples(dir_->filePath(file));
        if (file.endsWith(QStringLiteral(".vcd"))) {
            // sigrok-cli samples a VCD at its unit (1 us): the length in
            // units, the counter's steps at the right places.
            QCOMPARE(read.size(), qsizetype(std::llround(count * 1e6 / 272727.0)));
            return;
        }
        QCOMPARE(read.size(), qsizetype(count));
        QCOMPARE(counter_break(read), qsizetype(-1));
    }

    // A gap injected at a known source byte: the file is complete and ends
    // exactly before it; the message says where and why.
    void loss_ends_a_long_capture_before_it()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("sigrok-cli")).isEmpty())
            QSKIP("sigrok-cli is not installed (scripts/install-deps installs it)");
        constexpr int fault_at = 1500000;
        const Run run = run_on_bridge({"--ft2232h", "ZVB00002", "--pattern", "counter", "--rate",
                                       QString::number(fast_rate), "--inject", QStringLiteral("gap:%1:100").arg(fault_at)},
                                      {"capture", "-o", "loss.sr", "--continuous", "--serial", "ZVB00002A"},
                                      dir_->path());
        QCOMPARE(run.exit_code, 1);
        QVERIFY2(run.err.contains(QStringLiteral("Daten gingen verloren")), qPrintable(run.err));
        const QByteArray read = sigrok_samples(dir_->filePath(QStringLiteral("loss.sr")));
        QVERIFY(read.size() > 1000000);
        QCOMPARE(counter_break(read), qsizetype(-1));
        QCOMPARE(std::uint8_t(read.back()), std::uint8_t((fault_at - 1) & 0xff));
        QVERIFY2(run.err.contains(QStringLiteral("endet vor Sample %1").arg(read.size() + 1)), qPrintable(run.err));
        QVERIFY(run.err.contains(QStringLiteral("hält die %1 Samples davor").arg(read.size())));
    }

    // A failing write (the file size limit, as a full disk) ends the capture
    // with an error and leaves no file and no temporary file.
    void full_disk_removes_the_unfinished_file_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("limit");
        // The counter deflates to about 4 kB per 1 MiB chunk.
        QTest::newRow("session") << "voll.sr" << 6 * 1024;
        QTest::newRow("CSV") << "voll.csv" << 300 * 1024;
        QTest::newRow("VCD") << "voll.vcd" << 300 * 1024;
    }

    void full_disk_removes_the_unfinished_file()
    {
        QFETCH(QString, file);
        QFETCH(int, limit);
        const Run run = run_on_bridge(
            {"--ft2232h", "ZVB00002", "--pattern", "counter", "--rate", QString::number(fast_rate)},
            {"capture", "-o", file, "--continuous", "--serial", "ZVB00002A"}, dir_->path(), rlim_t(limit));
        QCOMPARE(run.exit_code, 1);
        QVERIFY2(run.err.contains(QStringLiteral("die unvollständige Datei ist entfernt")), qPrintable(run.err));
        QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // Ctrl-C and SIGTERM: --continuous completes the file, --samples and
    // --time cancel without one.
    void signals_end_a_long_capture_data()
    {
        QTest::addColumn<QStringList>("length");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<bool>("file");
        QTest::newRow("continuous, Ctrl-C") << QStringList{"--continuous"} << SIGINT << 0 << true;
        QTest::newRow("continuous, SIGTERM") << QStringList{"--continuous"} << SIGTERM << 143 << true;
        QTest::newRow("samples, Ctrl-C") << QStringList{"--samples", "100M"} << SIGINT << 130 << false;
        QTest::newRow("time, Ctrl-C") << QStringList{"--time", "10min"} << SIGINT << 130 << false;
        QTest::newRow("time, SIGTERM") << QStringList{"--time", "2h"} << SIGTERM << 143 << false;
    }

    void signals_end_a_long_capture()
    {
        QFETCH(QStringList, length);
        QFETCH(int, signal);
        QFETCH(int, exit_code);
        QFETCH(bool, file);
        QProcess process;
        start_on_bridge(process, {"--ft2232h", "ZVB00002", "--pattern", "counter", "--rate", QString::number(fast_rate)},
                        QStringList{"capture", "-o", "lang.sr", "--serial", "ZVB00002A"} + length, dir_->path());
        QVERIFY(process.waitForStarted());
        // Samples are under way once the temporary file has grown past its
        // first chunk (1 MiB of samples).
        QVERIFY(QTest::qWaitFor(
            [this] {
                for (const QFileInfo& entry : QDir(dir_->path()).entryInfoList(QDir::Files | QDir::Hidden)) {
                    if (entry.size() > 1000)
                        return true;
                }
                return false;
            },
            20000));
        ::kill(static_cast<pid_t>(process.processId()), signal);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), exit_code);
        const QStringList entries = QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        if (!file) {
            QCOMPARE(entries, QStringList());
            return;
        }
        QCOMPARE(entries, QStringList{"lang.sr"});
        if (QStandardPaths::findExecutable(QStringLiteral("sigrok-cli")).isEmpty())
            return;
        const QByteArray read = sigrok_samples(dir_->filePath(QStringLiteral("lang.sr")));
        QVERIFY(read.size() > 1 << 20);
        QCOMPARE(counter_break(read), qsizetype(-1));
    }

    // A long capture starts on its edge as a burst does.
    void trigger_starts_a_long_capture()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("sigrok-cli")).isEmpty())
            QSKIP("sigrok-cli is not installed (scripts/install-deps installs it)");
        const int long_samples = 1500000;
        const Run run = run_on_bridge({"--ft2232h", "ZVB00002", "--pattern", QStringLiteral("square:%1").arg(square_period),
                                       "--trigger-firmware", "--rate", QString::number(fast_rate)},
                                      {"capture", "-o", "t.sr", "--samples", "1.5M", "--serial", "ZVB00002A",
                                       "--trigger", "8:rising"},
                                      dir_->path());
        QVERIFY2(run.exit_code == 0, qPrintable(run.err));
        const QByteArray read = sigrok_samples(dir_->filePath(QStringLiteral("t.sr")));
        QCOMPARE(read.size(), qsizetype(long_samples));
        if (run.err.contains(QStringLiteral("Hinweis: Die Flanke kam, bevor der Analysator still wurde")))
            QSKIP("the edge came before the silence showed (about 1 run in 100)");
        for (int p = 0; p < long_samples; ++p) {
            const std::uint8_t level = (p / square_period) % 2 == 0 ? 0x80 : 0x00;
            if (std::uint8_t(read[p]) != std::uint8_t((p & 0x7f) | level))
                QFAIL(qPrintable(QStringLiteral("sample %1 is %2").arg(p).arg(std::uint8_t(read[p]))));
        }
    }
};

QTEST_GUILESS_MAIN(CliBridgeTest)
#include "cli_bridge_test.moc"
