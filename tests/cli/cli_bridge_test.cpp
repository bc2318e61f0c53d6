// zelvorant-cli against emulated FTDI bridges (zv-usb-emulator), as a user
// runs it on a real analyser: no demo, the program's own libusb/libftdi1.
#include "files/signal_file.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

constexpr int samples = 10000;
// The emulator's square:P pattern: bits 0-6 count, bit 7 toggles every P bytes.
constexpr int square_period = 128 * 400;

struct Run {
    int exit_code = -1;
    QString err;
};

Run run_on_bridge(const QStringList& emulator, const QStringList& cli, const QString& folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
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
};

QTEST_GUILESS_MAIN(CliBridgeTest)
#include "cli_bridge_test.moc"
