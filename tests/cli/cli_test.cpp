// zelvorant-cli run as a user runs it: real files in a temporary folder, the
// program started as a process, its exit status, output and files checked.
#include "device/demo/demo_analyser.h"
#include "files/signal_file.h"
#include "platform/analyser_burst.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <QFileInfo>

#include <csignal>
#include <sys/stat.h>
#include <vector>

namespace {

// What a program printed, as bytes (sigrok-cli's binary output) or as text.
struct ProgramOutput {
    // Taken as QProcess::exitCode reports it, so it means something only when status is
    // NormalExit; the tests that care about crashes compare status first.
    int exit_code = -1;
    // Starts as CrashExit so that an unfilled result never reads as a normal exit.
    QProcess::ExitStatus status = QProcess::CrashExit;
    // Raw bytes, left undecoded, because sigrok-cli's binary output is sample data and not text.
    QByteArray out;
    QByteArray err;
};

// The same result as ProgramOutput, with both streams decoded as UTF-8 for zelvorant-cli's German
// messages.
struct Run {
    int exit_code = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out;
    QString err;
};

// Runs a program in the folder with no input; one that outlasts the time is
// killed. A file size limit stands for a full disk.
ProgramOutput run_program(const QString& program, const QStringList& arguments, const QString& folder,
                          int timeout_ms, rlim_t file_size_limit = RLIM_INFINITY)
{
    // A fresh QProcess per call, so no state carries from one run to the next.
    QProcess process;
    process.setWorkingDirectory(folder);
    // The modifier runs in the child between fork and exec, so the file size limit binds the
    // program under test and not the test process that saves its input files. With the default
    // RLIM_INFINITY, writes are not limited.
    process.setChildProcessModifier([file_size_limit] {
        const rlimit limit{file_size_limit, file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    process.start(program, arguments);
    // Closing standard input gives a program that reads it an immediate end of file instead of a
    // wait until the timeout.
    process.closeWriteChannel();
    // On timeout the process is killed and then reaped; its status is then CrashExit, which the
    // callers that check status reject.
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished();
    }
    // Read only after the process has finished, so each stream is complete.
    return {process.exitCode(), process.exitStatus(), process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// The default of 60 s covers the demo captures; rows that need a full disk pass a file size limit
// in bytes.
Run run_cli(const QStringList& arguments, const QString& folder, int timeout_ms = 60000,
            rlim_t file_size_limit = RLIM_INFINITY)
{
    const ProgramOutput output =
        run_program(QStringLiteral(ZV_CLI_PROGRAM), arguments, folder, timeout_ms, file_size_limit);
    // UTF-8 decoding keeps umlauts in messages such as "Paritätsfehler" comparable with the
    // expected QString literals.
    return {output.exit_code, output.status, QString::fromUtf8(output.out), QString::fromUtf8(output.err)};
}

// A signal file's buffer: positions 0..512000, position 0 unused.
using Buffer = std::vector<std::uint8_t>;

// Calls sample_at once per position, in ascending order from 1 to signal_file_values, and leaves
// position 0 at zero. That fixed order makes the seeded random maker in round_trips give the same
// burst each time.
Buffer burst_buffer(const std::function<std::uint8_t(int)>& sample_at)
{
    // One more than signal_file_values so that positions can be used as 1-based indices.
    Buffer buffer(signal_file_values + 1, 0);
    for (int p = 1; p <= signal_file_values; ++p)
        buffer[p] = sample_at(p);
    return buffer;
}

// save and load read and write signal files with the same third argument, so the round trips
// compare files that were handled the same way.
void save(const Buffer& buffer, const QString& path)
{
    save_signal_file(buffer, path, 65536);
}

Buffer load(const QString& path)
{
    // Starts from a zeroed buffer of full size, like the one burst_buffer makes, so two buffers
    // can be compared with operator== including position 0.
    Buffer buffer(signal_file_values + 1, 0);
    load_signal_file(buffer, path, 65536);
    return buffer;
}

QStringList entries(const QString& folder)
{
    // Hidden entries are listed too, so a leftover temporary file counts as an entry; "." and ".."
    // are left out, so an empty folder gives an empty list. QDir sorts by name, which is why the
    // expected lists are sorted.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// The offset into the demo's signals at which a burst of received bytes
// begins: positions 1..count must be demo bytes offset+1..offset+count.
std::optional<std::uint64_t> demo_offset(const Buffer& buffer, int count, const std::vector<std::uint64_t>& candidates)
{
    // Tries the candidates in order and returns the first that matches. For each one the inner
    // loop stops at the first mismatch. Example: offset 5 and count 3 compare positions 1, 2 and 3
    // with demo bytes 6, 7 and 8. An empty candidate list gives nullopt.
    for (const std::uint64_t offset : candidates) {
        bool all = true;
        for (int p = 1; p <= count && all; ++p)
            all = buffer[p] == demo::signal_byte(offset + static_cast<std::uint64_t>(p));
        if (all)
            return offset;
    }
    return std::nullopt;
}

// Inclusive of last, so it yields last + 1 offsets; for 3 * 272727 that is 818182 candidates, each
// usually given up after its first byte.
std::vector<std::uint64_t> every_offset_up_to(std::uint64_t last)
{
    std::vector<std::uint64_t> offsets;
    for (std::uint64_t offset = 0; offset <= last; ++offset)
        offsets.push_back(offset);
    return offsets;
}

// Whether the process has a handler for SIGINT (its SigCgt mask).
bool catches_sigint(qint64 pid)
{
    // Linux procfs. If the process has gone and the file cannot be opened, the answer is false and
    // the caller keeps waiting until its timeout.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGINT - 1)) & 1;
    }
    return false;
}

}  // namespace

// Runs zelvorant-cli as a separate process for each case. The _data slots fill QTest rows, and
// each matching slot runs once per row. init gives every run its own empty folder, so the many
// checks that the folder is empty after a run depend on that.
class CliTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void help_and_version_data();
    void help_and_version();
    void errors_data();
    void errors();
    void round_trips_data();
    void round_trips();
    void sigrok_cli_agrees();
    void export_takes_its_samples_and_names();
    void outputs_that_are_no_regular_files();
    void any_format_to_any_with_notes();
    void import_tells_what_it_drops_and_refuses_malformed_files();
    void info_figures();
    void capture_demo_data();
    void capture_demo();
    void capture_starts_on_its_trigger_edge();
    void ctrl_c_while_armed_cancels();
    void long_files_of_another_tool();
    void write_failures_are_told_data();
    void write_failures_are_told();
    void decode_writes_each_frame_data();
    void decode_writes_each_frame();
    void decode_refuses_wrong_decoders_data();
    void decode_refuses_wrong_decoders();
    void capture_decodes_as_the_samples_come();

private:
    // Replaced by init before each test function and each data row; the previous QTemporaryDir is
    // destroyed then and removes its folder.
    std::unique_ptr<QTemporaryDir> dir_;
    // An absolute path inside the current run's folder. The CLI itself is given bare names because
    // run_cli starts it with this folder as its working directory.
    QString path(const QString& name) const { return dir_->filePath(name); }
};

void CliTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    // An invalid folder fails the test before any process is started in it.
    QVERIFY(dir_->isValid());
}

void CliTest::help_and_version_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("starts");
    // Usage text goes to standard output when asked for with --help, unlike the usage error in
    // errors_data, which goes to standard error.
    QTest::newRow("general") << QStringList{"--help"} << QStringLiteral("Aufruf: zelvorant-cli BEFEHL");
    // Each subcommand's --help is checked separately; decode is not in this list.
    for (const char* command : {"export", "import", "capture", "info", "devices"})
        QTest::newRow(command) << QStringList{QString::fromLatin1(command), "--help"}
                               << QStringLiteral("Aufruf: zelvorant-cli %1").arg(QString::fromLatin1(command));
    // The expected text is built at compile time from the project version macro and has to match
    // the whole first line, newline included.
    QTest::newRow("version") << QStringList{"--version"} << QStringLiteral("zelvorant-cli " ZV_PROJECT_VERSION "\n");
}

void CliTest::help_and_version()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, starts);
    const Run run = run_cli(arguments, dir_->path());
    QCOMPARE(run.exit_code, 0);
    QVERIFY2(run.out.startsWith(starts), qPrintable(run.out));
    QCOMPARE(run.err, QString());
    // Only these two helps must name 272727, the rate used when no --rate is given, as
    // info_figures shows.
    if (arguments.contains(QStringLiteral("export")) || arguments.contains(QStringLiteral("info")))
        QVERIFY(run.out.contains(QStringLiteral("272727")));
}

void CliTest::errors_data()
{
    // Exit status 2 marks arguments that are refused before any work starts; 1 marks a failure
    // while the command runs: a file that cannot be opened or created, or a device that is not
    // found.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("message");
    QTest::newRow("no command") << QStringList{} << 2 << QStringLiteral("Aufruf: zelvorant-cli");
    QTest::newRow("unknown command") << QStringList{"zeigen"} << 2 << QStringLiteral("Unbekannter Befehl \"zeigen\"");
    QTest::newRow("missing file") << QStringList{"export", "fehlt.sgf", "aus.vcd"} << 1
                                  << QStringLiteral("fehlt.sgf kann nicht geöffnet werden");
    QTest::newRow("missing file, info") << QStringList{"info", "fehlt.vcd"} << 1 << QStringLiteral("fehlt.vcd");
    // in.sgf is never created in these tests. The rows with status 2 therefore show that options
    // and formats are checked before the input file is opened.
    QTest::newRow("bad option") << QStringList{"export", "in.sgf", "aus.vcd", "--schnell"} << 2
                                << QStringLiteral("Unbekannte Option \"--schnell\"");
    QTest::newRow("option without value") << QStringList{"info", "in.sgf", "--rate"} << 2
                                          << QStringLiteral("Der Option --rate fehlt ihr Wert");
    QTest::newRow("unknown format") << QStringList{"export", "in.sgf", "aus.vcd", "--format", "wav"} << 2
                                    << QStringLiteral("Unbekanntes Format \"wav\"");
    QTest::newRow("unknown extension") << QStringList{"export", "in.sgf", "aus.txt"} << 2
                                       << QStringLiteral("an der Endung nicht zu erkennen");
    QTest::newRow("bad rate") << QStringList{"info", "in.sgf", "--rate", "schnell"} << 2
                              << QStringLiteral("\"schnell\" ist keine gültige Abtastrate");
    // One more than the 512000 positions a signal file holds.
    QTest::newRow("too many samples") << QStringList{"export", "in.sgf", "aus.vcd", "--samples", "512001"} << 2
                                      << QStringLiteral("keine gültige Zahl von Samples");
    QTest::newRow("nine names") << QStringList{"export", "in.sgf", "aus.vcd", "--names", "a,b,c,d,e,f,g,h,i"} << 2
                                << QStringLiteral("nennt 9 Kanäle");
    // The output is checked before the input is read.
    QTest::newRow("output in a missing folder") << QStringList{"export", "fehlt.sgf", "nirgends/aus.vcd"} << 1
                                                << QStringLiteral("nirgends/aus.vcd\" kann nicht erstellt werden");
    QTest::newRow("capture without output") << QStringList{"capture", "--demo"} << 2
                                            << QStringLiteral("Es fehlt die Ausgabe (-o DATEI)");
    QTest::newRow("capture, no count") << QStringList{"capture", "--demo", "-o", "aus.sgf", "--samples", "0"} << 2
                                       << QStringLiteral("\"0\" ist keine gültige Zahl von Samples");
    QTest::newRow("capture, more than a signal file holds")
        << QStringList{"capture", "--demo", "-o", "aus.sgf", "--samples", "512001"} << 2
        << QStringLiteral("Eine Signaldatei (.sgf) hält höchstens 512000 Samples, nicht 512001");
    QTest::newRow("capture, continuous into a signal file")
        << QStringList{"capture", "--demo", "-o", "aus.sgf", "--continuous"} << 2
        << QStringLiteral("--continuous braucht .sr, .vcd oder .csv");
    QTest::newRow("capture, two lengths") << QStringList{"capture", "--demo", "-o", "aus.sr", "--time", "2s", "--continuous"}
                                          << 2 << QStringLiteral("schließen einander aus");
    QTest::newRow("capture, no duration") << QStringList{"capture", "--demo", "-o", "aus.sr", "--time", "3 Tage"} << 2
                                          << QStringLiteral("\"3 Tage\" ist keine Dauer");
    QTest::newRow("flag with a value") << QStringList{"capture", "--demo=1", "-o", "aus.sgf"} << 2
                                       << QStringLiteral("Die Option --demo nimmt keinen Wert");
    QTest::newRow("option twice") << QStringList{"info", "in.sgf", "--rate", "1M", "--rate", "2M"} << 2
                                  << QStringLiteral("Die Option --rate ist doppelt angegeben");
    QTest::newRow("rate with a wrong suffix") << QStringList{"info", "in.sgf", "--rate", "1X"} << 2
                                              << QStringLiteral("\"1X\" ist keine gültige Abtastrate");
    QTest::newRow("surplus argument") << QStringList{"info", "in.sgf", "mehr.sgf"} << 2
                                      << QStringLiteral("Überzähliges Argument \"mehr.sgf\"");
    QTest::newRow("capture, bad trigger") << QStringList{"capture", "--demo", "-o", "aus.sgf", "--trigger", "9:rising"}
                                          << 2 << QStringLiteral("\"9:rising\" ist kein Trigger");
    // XY123 would also fail the device search. This row still expects the folder error, so the
    // output is checked before any device is looked for.
    QTest::newRow("capture into a missing folder, before recording")
        << QStringList{"capture", "--demo", "-o", "nirgends/aus.sgf", "--serial", "XY123"} << 1
        << QStringLiteral("nirgends/aus.sgf\" kann nicht erstellt werden");
    // --demo together with a --serial that matches nothing still looks for a device, and that is a
    // runtime failure with status 1.
    QTest::newRow("capture, unknown serial")
        << QStringList{"capture", "--demo", "-o", "aus.sgf", "--serial", "XY123"} << 1
        << QStringLiteral("Kein Gerät mit der Seriennummer XY123 gefunden");
}

void CliTest::errors()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exit_code);
    QFETCH(QString, message);
    const Run run = run_cli(arguments, dir_->path());
    // A crash would leave exit_code meaningless, so the status is checked first.
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exit_code, exit_code);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // Standard output stays empty: errors, like notes, go only to standard error.
    QCOMPARE(run.out, QString());
    QCOMPARE(entries(dir_->path()), QStringList());  // no output, no temporary file
}

void CliTest::round_trips_data()
{
    QTest::addColumn<int>("burst");
    QTest::addColumn<QString>("format");
    const char* bursts[] = {"all low", "toggling", "demo signals", "random", "one edge at the last sample"};
    // Five bursts times three formats give fifteen rows; b indexes both bursts and makers in
    // round_trips, so the two arrays must stay in the same order.
    for (int b = 0; b < 5; ++b) {
        for (const char* format : {"vcd", "sr", "csv"})
            QTest::addRow("%s, %s", bursts[b], format) << b << QString::fromLatin1(format);
    }
}

void CliTest::round_trips()
{
    QFETCH(int, burst);
    QFETCH(QString, format);
    // A fixed seed makes the "random" burst repeat from run to run.
    QRandomGenerator random(4711);
    const std::function<std::uint8_t(int)> makers[] = {
        [](int) { return std::uint8_t(0); },
        [](int p) { return std::uint8_t(p % 2 ? 0xFF : 0x00); },
        [](int p) { return demo::signal_byte(static_cast<std::uint64_t>(p)); },
        [&random](int) { return static_cast<std::uint8_t>(random.bounded(256)); },
        [](int p) { return std::uint8_t(p == signal_file_values ? 0x81 : 0x00); },
    };
    const Buffer original = burst_buffer(makers[burst]);
    save(original, path("in.sgf"));

    const QString between = QStringLiteral("burst.") + format;
    Run run = run_cli({"export", "in.sgf", between}, dir_->path());
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QCOMPARE(run.out, QString());
    // Without --samples, export takes all 512000 positions and says so on standard error, with
    // exit status 0 and nothing on standard output.
    QCOMPARE(run.err, QStringLiteral("Hinweis: eine Signaldatei hält immer 512000 Positionen; alle 512000 werden "
                                     "übernommen (--samples N für die ersten N, etwa die einer Aufzeichnung)\n"));
    run = run_cli({"import", between, "back.sgf"}, dir_->path());
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QCOMPARE(run.out + run.err, QString());
    // Byte-for-byte equality over the whole buffer, position 0 included: both sides have zero
    // there.
    QVERIFY(load(path("back.sgf")) == original);
    // The intermediate file remains beside the input and the result, and nothing else is left: no
    // temporary file.
    QCOMPARE(entries(dir_->path()), (QStringList{"back.sgf", between, "in.sgf"}));
}

// What a program that no one here wrote makes of our files: sigrok-cli gives
// back exactly our samples, names and rate from a session and from a VCD file
// (sampled at the VCD's own time unit), and a session it writes from raw
// bytes imports to the same bytes.
void CliTest::sigrok_cli_agrees()
{
    const QString sigrok = QStandardPaths::findExecutable(QStringLiteral("sigrok-cli"));
    if (sigrok.isEmpty())
        QSKIP("sigrok-cli is not installed (scripts/install-deps installs it)");
    // Standard output and standard error together, so that --show text and any complaint can be
    // searched in one string.
    const auto run_sigrok = [&](const QStringList& arguments) {
        const ProgramOutput output = run_program(sigrok, arguments, dir_->path(), 120000);
        return QString::fromUtf8(output.out + output.err);
    };
    // Its binary output may lead with a line of meta data.
    const auto samples_in = [&](const QString& name) {
        QFile file(path(name));
        file.open(QIODevice::ReadOnly);
        QByteArray bytes = file.readAll();
        if (bytes.startsWith("META "))
            bytes.remove(0, bytes.indexOf('\n') + 1);
        return bytes;
    };
    const Buffer original = burst_buffer([](int p) { return demo::signal_byte(static_cast<std::uint64_t>(p)); });
    save(original, path("in.sgf"));
    // Positions 1..512000 as raw bytes: the samples without position 0, which is what sigrok-cli's
    // binary output holds.
    const QByteArray samples(reinterpret_cast<const char*>(original.data() + 1), signal_file_values);

    Run run = run_cli({"export", "in.sgf", "ours.sr", "--names", "Takt,Daten,C3,C4,C5,C6,C7,C8"}, dir_->path());
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    // The session must carry the analyser's default rate and the eight names given with --names,
    // from the first to the last.
    const QString shown = run_sigrok({"-i", "ours.sr", "--show"});
    QVERIFY2(shown.contains(QStringLiteral("Samplerate: 272727")) && shown.contains(QStringLiteral("- Takt: logic"))
                 && shown.contains(QStringLiteral("- C8: logic")),
             qPrintable(shown));
    run_sigrok({"-i", "ours.sr", "-O", "binary", "-o", "ours_sr.bin"});
    QVERIFY(samples_in(QStringLiteral("ours_sr.bin")) == samples);

    // 1,000,000 samples a second: one sample is one of the VCD's microseconds.
    run = run_cli({"export", "in.sgf", "ours.vcd", "--rate", "1000000"}, dir_->path());
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    run_sigrok({"-i", "ours.vcd", "-O", "binary", "-o", "ours_vcd.bin"});
    QVERIFY(samples_in(QStringLiteral("ours_vcd.bin")) == samples);

    QFile raw(path("raw.bin"));
    QVERIFY(raw.open(QIODevice::WriteOnly) && raw.write(samples) == samples.size());
    raw.close();
    // The reverse direction: sigrok-cli builds a session from the raw bytes, and import has to
    // turn it back into the original buffer.
    run_sigrok({"-I", "binary:numchannels=8:samplerate=272727", "-i", "raw.bin", "-o", "theirs.sr"});
    run = run_cli({"import", "theirs.sr", "back.sgf"}, dir_->path());
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QVERIFY(load(path("back.sgf")) == original);
}

// Standard output and input as "-", a FIFO and a device written as they
// are (never replaced), a symbolic link written through to its target.
void CliTest::outputs_that_are_no_regular_files()
{
    // Bit 0 is high only at positions that are multiples of 7.
    save(burst_buffer([](int p) { return std::uint8_t(p % 7 == 0 ? 0x01 : 0x00); }), path("in.sgf"));
    // "-" as the output writes the VCD to standard output; --format is required because "-" has no
    // extension.
    Run run = run_cli({"export", "in.sgf", "-", "--format", "vcd", "--samples", "100"}, dir_->path());
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QVERIFY2(run.out.startsWith(QStringLiteral("$version Zelvorant $end")), qPrintable(run.out.left(200)));
    QVERIFY(run.out.contains(QStringLiteral("$timescale 1 us $end")));

    // /dev/stdout on a pipe is the pipe, for both kinds of writer.
    Run piped = run_cli({"export", "in.sgf", "/dev/stdout", "--format", "csv", "--samples", "3"}, dir_->path());
    QVERIFY2(piped.exit_code == 0, qPrintable(piped.err));
    // Three samples as CSV give four lines: a header and one row per sample.
    QCOMPARE(piped.out.count(QLatin1Char('\n')), 4);
    piped = run_cli({"export", "in.sgf", "/dev/stdout", "--format", "sgf"}, dir_->path());
    QVERIFY2(piped.exit_code == 0, qPrintable(piped.err));
    // A signal file is written to the pipe as well; its leading bytes show it arrived whole from
    // the start.
    QVERIFY(piped.out.startsWith(QStringLiteral("TPF0")));

    QProcess import;  // the VCD on standard input, a signal file on standard output
    import.setWorkingDirectory(dir_->path());
    QFile vcd(path("stdin.vcd"));
    // run still holds the 100-sample VCD from the first export; the /dev/stdout checks in between
    // used piped.
    QVERIFY(vcd.open(QIODevice::WriteOnly) && vcd.write(run.out.toUtf8()) > 0);
    vcd.close();
    import.setStandardInputFile(path("stdin.vcd"));
    import.setStandardOutputFile(path("stdout.sgf"));
    import.start(QStringLiteral(ZV_CLI_PROGRAM), {"import", "-", "-", "--format", "vcd"});
    QVERIFY(import.waitForFinished(60000));
    QVERIFY2(import.exitCode() == 0, import.readAllStandardError().constData());
    const Buffer back = load(path("stdout.sgf"));
    // Position 7 is the first multiple of 7, so it holds 1; position 8 holds 0. Position 101 is 0
    // because only 100 samples went through the VCD.
    QCOMPARE(back[7], std::uint8_t(1));
    QCOMPARE(back[8], std::uint8_t(0));
    QCOMPARE(back[101], std::uint8_t(0));  // 100 samples exported

    // A FIFO: its reader gets the file, the FIFO stays one.
    const QByteArray fifo = QFile::encodeName(path("fifo.csv"));
    // Opening a FIFO for writing blocks until a reader opens it, so cat is started before the
    // export.
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    QProcess reader;
    reader.setStandardOutputFile(path("from_fifo.csv"));
    reader.start(QStringLiteral("cat"), {path("fifo.csv")});
    QVERIFY(reader.waitForStarted());
    run = run_cli({"export", "in.sgf", "fifo.csv", "--samples", "10"}, dir_->path());
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    // cat ends when the export closes its end of the FIFO, which also shows that the program
    // closed it.
    QVERIFY(reader.waitForFinished(10000));
    QFile got(path("from_fifo.csv"));
    QVERIFY(got.open(QIODevice::ReadOnly));
    QCOMPARE(got.readAll().count('\n'), 11);  // the header and one row per sample
    // A FIFO is not a regular file; isFile() false shows the path was not replaced by a regular
    // file.
    QVERIFY(QFileInfo(path("fifo.csv")).isFile() == false);

    // A device: /dev/null stays the device.
    run = run_cli({"export", "in.sgf", "/dev/null", "--format", "sr"}, dir_->path());
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    struct stat null_status {};
    // The export writes into /dev/null, and it is still a character device afterwards.
    QVERIFY(::stat("/dev/null", &null_status) == 0 && S_ISCHR(null_status.st_mode));

    // A symbolic link: written through, the link stays.
    QVERIFY(QFile::link(QStringLiteral("ziel.vcd"), path("link.vcd")));
    run = run_cli({"export", "in.sgf", "link.vcd"}, dir_->path());
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QVERIFY(QFileInfo(path("link.vcd")).isSymLink());
    QVERIFY(QFileInfo(path("ziel.vcd")).size() > 0);
}

// export and import take every format on either side; rates a file names
// stand, and a rate a signal file cannot keep is named.
void CliTest::any_format_to_any_with_notes()
{
    // Bits 0 and 2 are high in three-sample stretches: positions 3-5 are high, 6-8 low, and so on,
    // a period of 6 samples, which at 1 MHz is 1e6 / 6 Hz.
    save(burst_buffer([](int p) { return std::uint8_t((p / 3) % 2 ? 0x05 : 0x00); }), path("in.sgf"));
    Run run = run_cli({"export", "in.sgf", "a.vcd", "--samples", "3000", "--rate", "1000000", "--names", "Takt"},
                      dir_->path());
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    // A VCD carries its own time unit, so giving --rate here draws no note: standard error stays
    // empty.
    run = run_cli({"export", "a.vcd", "b.sr", "--rate", "1000000"}, dir_->path());
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QCOMPARE(run.err, QString());
    run = run_cli({"import", "b.sr", "c.csv"}, dir_->path());
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QCOMPARE(run.err, QString());

    run = run_cli({"info", "b.sr", "--rate", "5000", "--json"}, dir_->path());
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    // The session stores 1 MHz, which takes precedence over --rate 5000, and the note names both
    // rates.
    QCOMPARE(run.err, QStringLiteral("Hinweis: die Datei nennt ihre Rate selbst: es gilt 1 MHz, nicht --rate 5 kHz\n"));
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(report.value("samples").toInt(), 3000);
    QCOMPARE(report.value("rate_hz").toDouble(), 1e6);
    const QJsonObject clock = report.value("channels").toArray().at(0).toObject();
    QCOMPARE(clock.value("name").toString(), QStringLiteral("Takt"));
    // Period 6 samples at 1 MHz, as set up for in.sgf.
    QCOMPARE(clock.value("frequency_hz").toDouble(), 1e6 / 6);

    run = run_cli({"import", "c.csv", "d.sgf", "--rate", "1000000"}, dir_->path());
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    // CSV to signal file: the given rate is dropped, because a signal file keeps no rate, and a
    // note says so.
    QCOMPARE(run.err, QStringLiteral("Hinweis: die Rate 1 MHz geht verloren: eine Signaldatei speichert keine Rate\n"));
    const Buffer back = load(path("d.sgf"));
    const Buffer original = load(path("in.sgf"));
    // Positions 1..3000 came through the chain CSV, session, VCD, CSV; position 3001 lies past the
    // 3000 exported samples and stays zero.
    QVERIFY(std::equal(back.begin() + 1, back.begin() + 3001, original.begin() + 1));
    QCOMPARE(back[3001], std::uint8_t(0));
}

void CliTest::export_takes_its_samples_and_names()
{
    // Only bit 1 is set, at every third position: a period of 3 samples, 1e6 / 3 Hz at 1 MHz.
    // Channel 3 has no name and shows the default "Signal 3".
    save(burst_buffer([](int p) { return std::uint8_t(p % 3 == 0 ? 0x02 : 0x00); }), path("in.sgf"));
    Run run = run_cli({"export", "in.sgf", "kurz.csv", "--samples", "10000", "--names", "Takt,Daten", "--csv-rows",
                       "sample", "--rate", "1000000"},
                      dir_->path());
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QFile csv(path("kurz.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(csv.readAll());
    QVERIFY2(text.contains(QStringLiteral("Takt")) && text.contains(QStringLiteral("Daten"))
                 && text.contains(QStringLiteral("Signal 3")),
             qPrintable(text.left(300)));

    // info reads the CSV export with the rate given, since the CSV header is not checked here for
    // a rate.
    run = run_cli({"info", "kurz.csv", "--rate", "1000000", "--json"}, dir_->path());
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(report.value("samples").toInt(), 10000);
    const QJsonObject data = report.value("channels").toArray().at(1).toObject();
    QCOMPARE(data.value("name").toString(), QStringLiteral("Daten"));
    QCOMPARE(data.value("frequency_hz").toDouble(), 1000000.0 / 3);
}

void CliTest::import_tells_what_it_drops_and_refuses_malformed_files()
{
    auto write = [this](const QString& name, const QByteArray& text) {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // A header with nine one-bit wires k1..k9, one more than a signal file's eight lanes.
    QByteArray header = "$timescale 1 us $end\n$scope module top $end\n";
    const char ids[] = "!\"#$%&'()";
    for (int i = 0; i < 9; ++i)
        header += QByteArray("$var wire 1 ") + ids[i] + " k" + QByteArray::number(i + 1) + " $end\n";
    header += "$upscope $end\n$enddefinitions $end\n";
    // Channel 1 high for 10 µs then low; the ninth channel is dropped.
    write("neun.vcd", header + "#0\n1!\n0\"\n0#\n0$\n0%\n0&\n0'\n0(\n1)\n#10\n0!\n#20\n");
    Run run = run_cli({"import", "neun.vcd", "neun.sgf", "--rate", "1000000"}, dir_->path());
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    // The drop is a note, with exit status 0, and the dropped wire is named by its VCD name.
    QVERIFY2(run.err.startsWith(QStringLiteral("Hinweis: ")) && run.err.contains(QStringLiteral("k9")),
             qPrintable(run.err));
    const Buffer buffer = load(path("neun.sgf"));
    QCOMPARE(buffer[1], std::uint8_t(0x01));   // sample 0 at position 1
    QCOMPARE(buffer[10], std::uint8_t(0x01));
    QCOMPARE(buffer[11], std::uint8_t(0x00));
    QCOMPARE(buffer[signal_file_values], std::uint8_t(0x00));

    // Times out of order: the file and its line named, no output.
    write("rueckwaerts.vcd", header + "#10\n1!\n#5\n0!\n");
    run = run_cli({"import", "rueckwaerts.vcd", "rueckwaerts.sgf"}, dir_->path());
    QCOMPARE(run.exit_code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("rueckwaerts.vcd")) && run.err.contains(QStringLiteral("Zeile 16")),
             qPrintable(run.err));
    // A refused input leaves no output file behind.
    QVERIFY(!QFile::exists(path("rueckwaerts.sgf")));
}

void CliTest::info_figures()
{
    // Channel 1 toggles every sample; channel 3 holds one pulse of 1234
    // samples from position 1000 on; the rest stays low.
    save(burst_buffer([](int p) { return std::uint8_t((p % 2) | (p >= 1000 && p < 2234 ? 0x04 : 0)); }),
         path("mess.sgf"));
    Run run = run_cli({"info", "mess.sgf", "--json"}, dir_->path());
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(report.value("samples").toInt(), signal_file_values);
    QCOMPARE(report.value("rate_hz").toDouble(), 272727.0);
    const QJsonArray channels = report.value("channels").toArray();
    QCOMPARE(channels.size(), 8);

    const QJsonObject clock = channels.at(0).toObject();
    QCOMPARE(clock.value("name").toString(), QStringLiteral("Signal 1"));
    QCOMPARE(clock.value("start_level").toInt(), 1);
    QCOMPARE(clock.value("edges").toInt(), signal_file_values - 1);
    QCOMPARE(clock.value("high_percent").toDouble(), 50.0);
    QVERIFY(clock.value("periodic").toBool());
    QCOMPARE(clock.value("frequency_hz").toDouble(), 136363.5);
    QCOMPARE(clock.value("duty_percent").toDouble(), 50.0);

    const QJsonObject pulse = channels.at(2).toObject();
    QCOMPARE(pulse.value("edges").toInt(), 2);
    QVERIFY(!pulse.value("periodic").toBool());
    // A channel without a period gives JSON null for its frequency, not 0.
    QVERIFY(pulse.value("frequency_hz").isNull());
    const QJsonObject high = pulse.value("high_pulses").toObject();
    QCOMPARE(high.value("count").toInt(), 1);
    QCOMPARE(high.value("shortest_samples").toInt(), 1234);
    QCOMPARE(high.value("longest_samples").toInt(), 1234);
    // 1234 / 272727 s is about 4.525 ms, the figure the text output rounds to below.
    QCOMPARE(high.value("shortest_s").toDouble(), 1234 / 272727.0);
    // Both low runs touch the burst's ends: no whole pulse.
    QCOMPARE(pulse.value("low_pulses").toObject().value("count").toInt(-1), 0);
    QVERIFY(pulse.value("low_pulses").toObject().value("shortest_samples").isNull());
    // Channel 8 never rises, so it has no high pulse; count is 0 and not missing, since toInt(-1)
    // would give -1 then.
    QCOMPARE(channels.at(7).toObject().value("high_pulses").toObject().value("count").toInt(-1), 0);

    run = run_cli({"info", "mess.sgf"}, dir_->path());
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    // The text form gives the same figures as the JSON, with the duty cycle to two decimals.
    QVERIFY2(run.out.contains(QStringLiteral("136363.5 Hz, Tastgrad 50.00 %")), qPrintable(run.out));
    QVERIFY(run.out.contains(QStringLiteral("kürzester 1234 Samples (4.525 ms), längster 1234 Samples (4.525 ms)")));
}

void CliTest::capture_demo_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<QString>("file");
    QTest::newRow("10000 as a signal file") << 10000 << QStringLiteral("kurz.sgf");
    QTest::newRow("400000 as VCD") << 400000 << QStringLiteral("lang.vcd");
}

// The burst is the demo's stream without a gap at positions 1..N of the
// buffer as the window keeps it: its first and last samples are received
// ones, and nothing follows them.
void CliTest::capture_demo()
{
    QFETCH(int, samples);
    QFETCH(QString, file);
    const Run run = run_cli({"capture", "--demo", "-o", file, "--samples", QString::number(samples)}, dir_->path());
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QCOMPARE(run.out + run.err, QString());  // off a terminal nothing is printed
    QString sgf = path(file);
    // The VCD row is imported back to a signal file so that both rows are checked the same way
    // against the demo stream.
    if (!file.endsWith(QStringLiteral(".sgf"))) {
        const Run back = run_cli({"import", file, "back.sgf"}, dir_->path());
        QVERIFY2(back.exit_code == 0, qPrintable(back.err));
        sgf = path("back.sgf");
    }
    const Buffer buffer = load(sgf);
    // The stream starts at the open; the capture takes what follows its purge,
    // well inside the first three seconds.
    const auto offset = demo_offset(buffer, samples, every_offset_up_to(3 * 272727));
    // Some offset up to 818181 must make positions 1..N the demo bytes after it.
    QVERIFY(offset.has_value());
    // Past the requested count the positions stay zero: the capture writes nothing beyond N.
    for (int p = samples + 1; p <= signal_file_values; ++p)
        QCOMPARE(buffer[p], std::uint8_t(0));
}

void CliTest::capture_starts_on_its_trigger_edge()
{
    // Channel 8 is a square wave falling at every multiple of 131072 samples
    // since the open: position 1 is the first sample after one of those
    // edges, and the stream follows it without a gap. Nothing the demo sent
    // before the command comes first.
    const int samples = 10000;
    const Run run = run_cli({"capture", "--demo", "-o", "trigger.sgf", "--samples", QString::number(samples),
                             "--trigger", "8:falling"},
                            dir_->path());
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QCOMPARE(run.out + run.err, QString());
    const Buffer buffer = load(path("trigger.sgf"));
    std::vector<std::uint64_t> edges;
    // Candidates at multiples of 131072 up to 8 * 131072, each minus 1. Example: edge 131072 gives
    // offset 131071, so position 1 is compared with demo byte 131072.
    for (std::uint64_t edge = 131072; edge <= 8 * 131072; edge += 131072)
        edges.push_back(edge - 1);  // position 1 holds the edge's slot
    const auto offset = demo_offset(buffer, samples, edges);
    QVERIFY2(offset.has_value(), "the burst does not start on a falling edge of channel 8");
    // The byte just before position 1 has channel 8 high and position 1 has it low: the burst
    // starts on a falling edge.
    QVERIFY(demo::signal_byte(*offset) & 0x80);
    QVERIFY(!(demo::signal_byte(*offset + 1) & 0x80));
}

void CliTest::ctrl_c_while_armed_cancels()
{
    // The falling edge of channel 8 comes 0.48 s after the open; Ctrl-C comes
    // about 0.1 s after it. (A late one would still fall inside the 1.5 s of
    // samples.)
    QProcess process;
    process.setWorkingDirectory(dir_->path());
    // 400000 samples could not be taken before the Ctrl-C even without the trigger, so the run
    // ends either way while it is still capturing.
    process.start(QStringLiteral(ZV_CLI_PROGRAM),
                  {"capture", "--demo", "-o", "nie.sgf", "--samples", "400000", "--trigger", "8:falling"});
    QVERIFY(process.waitForStarted());
    // Once the program catches SIGINT it opens the device and arms at once.
    QVERIFY(QTest::qWaitFor([&process] { return catches_sigint(process.processId()); }, 10000));
    QTest::qWait(100);
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // 130 is 128 + SIGINT, reported as a normal exit by the program itself.
    QCOMPARE(process.exitCode(), 130);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("Aufzeichnung abgebrochen nach")), qPrintable(err));
    // A cancelled capture leaves neither the output nor a temporary file.
    QCOMPARE(entries(dir_->path()), QStringList());
}

// A 3,000,000-sample session sigrok-cli wrote: info measures all of it and a
// part, and export carries it through CSV and VCD back into a session that
// sigrok-cli reads as the same bytes.
void CliTest::long_files_of_another_tool()
{
    const QString sigrok = QStandardPaths::findExecutable(QStringLiteral("sigrok-cli"));
    if (sigrok.isEmpty())
        QSKIP("sigrok-cli is not installed (scripts/install-deps installs it)");
    const auto samples_of = [&](const QString& name) {
        // Standard output only: the binary samples. Standard error stays out of the byte count.
        return run_program(sigrok, {"-i", name, "-O", "binary"}, dir_->path(), 120000).out;
    };
    // sigrok-cli's own demo device at 1 MHz, limited to the eight channels D0..D7, so the session
    // fits the eight lanes.
    const ProgramOutput made =
        run_program(sigrok, {"-d", "demo", "--config", "samplerate=1M", "--channels", "D0,D1,D2,D3,D4,D5,D6,D7",
                             "--samples", "3000000", "-o", "long.sr"},
                    dir_->path(), 120000);
    QCOMPARE(made.status, QProcess::NormalExit);
    QCOMPARE(made.exit_code, 0);
    const QByteArray samples = samples_of(QStringLiteral("long.sr"));
    QCOMPARE(samples.size(), qsizetype(3000000));

    Run run = run_cli({"info", "long.sr", "--json"}, dir_->path());
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains(QStringLiteral("\"samples\": 3000000")), qPrintable(run.out.left(400)));
    // D0's edges over the whole file.
    qint64 edges = 0;
    // XOR of neighbouring samples, masked to bit 0, counts D0's changes across the whole file.
    for (qsizetype i = 1; i < samples.size(); ++i)
        edges += ((samples[i] ^ samples[i - 1]) & 1);
    // The trailing comma makes the match end at the number, so a longer number beginning with the
    // same digits does not match.
    QVERIFY(run.out.contains(QStringLiteral("\"edges\": %1,").arg(edges)));

    // A part by time and by sample number: the same figures.
    run = run_cli({"info", "long.sr", "--from", "1s", "--to", "2.5s"}, dir_->path());
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QVERIFY(run.out.contains(QStringLiteral("1500000 Samples bei 1000000 Hz")));
    // The read stops at the part's end: the file's length is not told.
    QVERIFY(run.out.contains(QStringLiteral("Ausschnitt: ab Sample 1000000 (1 s)\n")));
    const Run by_number = run_cli({"info", "long.sr", "--from", "1M", "--to", "2.5M"}, dir_->path());
    // 1M and 2.5M as sample numbers name the same part as 1 s and 2.5 s at 1 MHz, so the whole
    // report has to be identical.
    QCOMPARE(by_number.out, run.out);

    // Session to CSV, CSV to VCD, VCD back to session: every step has to run without a note, and
    // the end must hold the same 3,000,000 bytes.
    for (const QStringList& step : {QStringList{"export", "long.sr", "long.csv"},
                                    QStringList{"export", "long.csv", "long.vcd", "--rate", "1M"},
                                    QStringList{"import", "long.vcd", "back.sr", "--rate", "1M"}}) {
        run = run_cli(step, dir_->path());
        QVERIFY2(run.exit_code == 0, qPrintable(step.join(' ') + ": " + run.err));
        QCOMPARE(run.err, QString());
    }
    QVERIFY(samples_of(QStringLiteral("back.sr")) == samples);
}

// A write that fails midway (the file size limit as a full disk, /dev/full)
// ends each writing command with the German error saying so, never with a
// signal; a temporary file is removed and said to be, a device is not.
void CliTest::write_failures_are_told_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("removed");
    // In every row the folder holds only in.sgf afterwards; removed states only whether the
    // message announces a removal, which these rows expect only for the capture to a file.
    QTest::newRow("export to VCD") << QStringList{"export", "in.sgf", "out.vcd"} << false;
    QTest::newRow("import to CSV") << QStringList{"import", "in.sgf", "out.csv"} << false;
    QTest::newRow("capture to CSV")
        << QStringList{"capture", "--demo", "-o", "out.csv", "--samples", "100k"} << true;
    // /dev/full refuses each write for lack of space, whatever the size limit; the device lies
    // outside the folder and is never removed.
    QTest::newRow("capture to a full device")
        << QStringList{"capture", "--demo", "-o", "/dev/full", "--format", "csv", "--samples", "100k"} << false;
}

void CliTest::write_failures_are_told()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, removed);
    if (arguments.contains(QStringLiteral("/dev/full")) && !QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full");
    // p * 7 truncated to a byte: the lanes change often, so the exported text grows quickly past
    // the limit.
    save(burst_buffer([](int p) { return std::uint8_t(p * 7); }), dir_->filePath(QStringLiteral("in.sgf")));

    // A limit of 20000 bytes on every file the program writes. in.sgf was saved by the test
    // process beforehand and is not affected.
    const Run run = run_cli(arguments, dir_->path(), 60000, 20000);

    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process; a normal exit
    // with status 1 shows the program reported the failed write itself.
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exit_code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("Schreiben fehlgeschlagen nach ")), qPrintable(run.err));
    QCOMPARE(run.err.contains(QStringLiteral("die unvollständige Datei ist entfernt")), removed);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("in.sgf")});
}

namespace {

// "Zelvorant!" as UART 8N1 at 9,600 baud on lane 1 of a signal file (the
// analyser's 272,727 Hz: 28.4 samples a bit), from sample 100 on, idle high.
const QByteArray uart_text = "Zelvorant!";

Buffer uart_buffer()
{
    // Every position, 0 included, starts at 1: bit 0 high, the idle line on lane 1, with the other
    // lanes low.
    Buffer buffer(signal_file_values + 1, 1);
    // About 28.41 samples per bit at 272727 Hz.
    const double bit = analyser_rate_hz / 9600.0;
    double start = 100;
    for (const char c : uart_text) {
        for (int k = 0; k < 10; ++k) {
            // k = 0 is the start bit (low), k = 9 the stop bit (high), and k = 1..8 are the data
            // bits, least significant first.
            const int level = k == 0 ? 0 : k == 9 ? 1 : (std::uint8_t(c) >> (k - 1)) & 1;
            // Bit edges are rounded to whole samples, and sample s goes to position s + 1.
            // Example: the first start bit covers samples 100..127, since llround(128.41) = 128,
            // that is positions 101..128.
            for (auto s = std::llround(start + k * bit); s < std::llround(start + (k + 1) * bit); ++s)
                buffer[std::size_t(s + 1)] = std::uint8_t(level);
        }
        // Ten bits plus 37 idle samples between characters. Ten characters take about 3211
        // samples, well inside the 20000 that most rows decode.
        start += 10 * bit + 37;
    }
    return buffer;
}

}  // namespace

// The frames of a UART line in each output form: every character in order,
// at its place, by lane number or by the file's channel name.
void CliTest::decode_writes_each_frame_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("note");  // a part of what standard error says
    // Most rows decode only the first 20000 samples, which hold the whole text.
    const QStringList base{"decode", "in.sgf", "--samples", "20000"};
    const QString all = QStringLiteral("alle 512000");  // the signal file's note, without --samples
    QTest::newRow("text") << base + QStringList{"--decoder", "uart:rx=1:baudrate=9600"} << "text" << QString();
    QTest::newRow("by the channel's name, csv")
        << base + QStringList{"-d", "uart:rx=Signal 1:baudrate=9600", "--format", "csv"} << "csv" << QString();
    QTest::newRow("jsonl into a file")
        << base + QStringList{"-d", "uart:rx=1:baudrate=9600", "--format", "jsonl", "-o", "frames.jsonl"} << "jsonl"
        << QString();
    // Fifty samples end before the first start bit at sample 100, so the CSV holds only its
    // header.
    QTest::newRow("too short for a frame") << QStringList{"decode", "in.sgf", "--samples", "50", "-d",
                                                          "uart:rx=1:baudrate=9600", "--format", "csv"}
                                           << "none" << QString();
    QTest::newRow("the baud rate measured")
        << base + QStringList{"-d", "uart:rx=1:baudrate=auto"} << "text" << "baudrate=auto fand 9600 Baud";
    // --channels 8,1 puts the file's channel 8 on lane 1 and its channel 1 on lane 2, so rx=2
    // reads the UART line.
    QTest::newRow("the file's channel 1 chosen for lane 2")
        << base + QStringList{"--channels", "8,1", "-d", "uart:rx=2:baudrate=9600"} << "text" << QString();
    QTest::newRow("the whole signal file") << QStringList{"decode", "in.sgf", "-d", "uart:rx=1:baudrate=9600"}
                                           << "text" << all;
}

void CliTest::decode_writes_each_frame()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, form);
    QFETCH(QString, note);
    // Every row decodes the same ten characters on lane 1.
    save(uart_buffer(), dir_->filePath(QStringLiteral("in.sgf")));

    const Run run = run_cli(arguments, dir_->path());

    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    // Without an expected note, a note on standard error is allowed only if it is the one about
    // the 512000 positions.
    if (note.isEmpty())
        QVERIFY2(!run.err.contains(QStringLiteral("Hinweis")) || run.err.contains(QStringLiteral("512000")),
                 qPrintable(run.err));
    else
        QVERIFY2(run.err.contains(note), qPrintable(run.err));
    QString out = run.out;
    if (arguments.contains(QStringLiteral("-o"))) {
        // With -o the frames go into the file and nothing goes to standard output.
        QCOMPARE(out, QString());
        out = QString::fromUtf8(test_support::contents(dir_->filePath(QStringLiteral("frames.jsonl"))));
    }
    QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QByteArray values;
    // -1 lets the first frame's start sample, 0 or above, pass the strictly-increasing check.
    std::int64_t last_start = -1;
    if (form == "text") {
        QVERIFY(lines.takeFirst().startsWith(QStringLiteral("Zeit [s]")));
        for (const QString& line : lines) {
            // simplified() collapses the column padding; fields are time, start sample, decoder,
            // role, type and the value in hexadecimal.
            const QStringList fields = line.simplified().split(QLatin1Char(' '));
            QCOMPARE(fields.mid(2, 3), (QStringList{"uart", "rx", "data"}));
            values += char(fields[5].toInt(nullptr, 16));
            // Start samples have to rise strictly from frame to frame: the frames come in order.
            QVERIFY(fields[1].toLongLong() > last_start);
            last_start = fields[1].toLongLong();
        }
    } else if (form == "csv" || form == "none") {
        QCOMPARE(lines.takeFirst(),
                 QStringLiteral("decoder,role,type,start_sample,end_sample,start_time,duration,value,mosi,miso,error"));
        for (const QString& line : lines) {
            const QStringList fields = line.split(QLatin1Char(','));
            QCOMPARE(fields.mid(0, 3), (QStringList{"uart", "rx", "data"}));
            // In CSV the value is decimal, in column 7, while the text form gives it in
            // hexadecimal.
            values += char(fields[7].toInt());
            // 8 data bits at 9,600 baud
            QVERIFY(std::abs(fields[6].toDouble() - 8 / 9600.0) < 1.5 / 9600.0);
        }
    } else {
        for (const QString& line : lines) {
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            QCOMPARE(object.value("decoder").toString(), QStringLiteral("uart"));
            QCOMPARE(object.value("role").toString(), QStringLiteral("rx"));
            values += char(object.value("value").toInt());
            QVERIFY(!object.contains("error"));
        }
    }
    // Nothing at all may be decoded from the fifty-sample file; the others must give exactly the
    // ten characters, none dropped and none extra.
    QCOMPARE(values, form == "none" ? QByteArray() : uart_text);
}

void CliTest::decode_refuses_wrong_decoders_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("error");
    QTest::newRow("no decoder") << QString() << "Es fehlt --decoder";
    QTest::newRow("unknown protocol") << "can:rx=1" << "unbekanntes Protokoll \"can\"";
    QTest::newRow("unknown option") << "uart:rx=1:baud=9600" << "uart kennt \"baud\" nicht";
    QTest::newRow("a value it has not") << "uart:rx=1:parity=maybe" << "parity=maybe geht nicht";
    // Lanes run 1..8, so 9 is refused.
    QTest::newRow("a channel not there") << "uart:rx=9" << "Kanal \"9\" für rx gibt es nicht";
    QTest::newRow("no channel at all") << "uart:baudrate=9600" << "uart braucht einen Kanal für rx oder tx";
    // At 272727 Hz, 1,000,000 baud would give about 0.27 samples per bit.
    QTest::newRow("too fast for the rate") << "uart:rx=1:baudrate=1000000" << "weniger als ein Sample je Bit";
}

void CliTest::decode_refuses_wrong_decoders()
{
    QFETCH(QString, choice);
    QFETCH(QString, error);
    save(uart_buffer(), dir_->filePath(QStringLiteral("in.sgf")));
    QStringList arguments{"decode", "in.sgf"};
    // The "no decoder" row leaves out --decoder entirely rather than passing an empty value.
    if (!choice.isEmpty())
        arguments << "--decoder" << choice;

    const Run run = run_cli(arguments, dir_->path());

    // Every wrong decoder is a usage error, status 2, with nothing on standard output.
    QCOMPARE(run.exit_code, 2);
    QVERIFY2(run.err.contains(error), qPrintable(run.err));
    QCOMPARE(run.out, QString());
}

// The demo analyser's UART lane (lane 5, 16 samples a bit) decoded live:
// its text frame "Zelvorant" comes out whole.
void CliTest::capture_decodes_as_the_samples_come()
{
    // 17045.4375 is 272727 / 16 exactly (16 * 17045.4375 = 272727), 16 samples per bit.
    const Run run = run_cli({"capture", "--demo", "--samples", "40000", "--decode",
                             "uart:rx=5:baudrate=17045.4375"},
                            dir_->path());
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QByteArray values;
    // mid(1) skips the text form's header line.
    for (const QString& line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1)) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        // Frames reported with "Fehler" are left out, and only the rest are collected.
        if (!line.contains(QStringLiteral("Fehler")))
            values += char(fields[5].toInt(nullptr, 16));
    }
    // contains, not equality: 40000 samples may hold more of the demo's stream than one frame of
    // text.
    QVERIFY2(values.contains("Zelvorant"), values.constData());
    // Without -o the capture only decodes, to standard output, and writes no file.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList());  // no -o: no file
}

// Builds main with a QCoreApplication; the moc include supplies the Q_OBJECT code for the class
// defined in this file.
QTEST_GUILESS_MAIN(CliTest)
#include "cli_test.moc"
