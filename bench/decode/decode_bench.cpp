// The decoders from the command line, each a program of its own measured by
// wait4 (processor time user + system, peak resident memory):
//
// 1. `zelvorant-cli decode` against `sigrok-cli -i F -P ... -A ...` on three
//    busy 10,000,000-sample sigrok sessions at 1 MHz (UART at 115,200 baud,
//    frame after frame; SPI at 100 kHz, four-word transfers; I2C at 100 kHz,
//    register reads and writes), each printed with sigrok-cli's time ÷ ours
//    (target >= 100) and both programs' number of output lines; ours is the
//    median of five runs, sigrok-cli's a single one.
// 2. Our peak memory decoding the UART line of a 100,000,000-sample session
//    against the 10,000,000-sample one (target: at most 10 MB more).
// 3. `capture --decode` of a 9,600-baud UART line sending text frame after
//    frame, through the emulated FT232R at the analyser's rate (the
//    emulator's `--pattern uart:9600:TEXT`): the program's processor time ÷
//    wall time (target <= 0.05) and the frames shown against those sent;
//    then the same capture without decoders, for what the USB path costs.
//
//   bench_decode [--capture-seconds S] [--no-sigrok] [--no-capture] [--keep]
//
// --keep leaves the files and the programs' output in the temporary folder.
//
// The waves are those of the decoder tests (tests/decode/bus_generator.h),
// one stretch of each repeated to the length; the files are written to the
// system's temporary folder and removed at the end.
#include "files/sample_stream_file.h"

#include "tests/decode/bus_generator.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double file_rate = 1e6;
constexpr std::int64_t short_samples = 10'000'000;
constexpr std::int64_t long_samples = 100'000'000;
const char uart_text[] = "Zelvorant decode bench: 0123456789 the quick brown fox jumps over the lazy dog\r\n";

struct ChildFigures {
    bool ok = false;
    double processor = 0;  // user + system, seconds
    double wall = 0;
    long peak_kib = 0;
};

// Runs ARGUMENTS with standard output to `output` (and standard error to
// `output`.err) and waits for it; not ok unless it exits with 0.
ChildFigures run_program(const QStringList& arguments, const QString& output)
{
    std::vector<std::string> texts;
    for (const QString& argument : arguments)
        texts.push_back(argument.toStdString());
    // Each program writes a new file: the old one's pages are not freed on
    // the next run's account.
    QFile::remove(output);
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    const std::string out = output.toStdString();
    const std::string err = out + ".err";

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0)
        return {};
    if (child == 0) {
        const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0)
            _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return {};
    ChildFigures figures;
    figures.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.processor = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    figures.peak_kib = usage.ru_maxrss;
    figures.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!figures.ok) {
        QFile log(output + QStringLiteral(".err"));
        log.open(QIODevice::ReadOnly);
        std::printf("  %s failed (status %d): %s\n", texts[0].c_str(), status, log.readAll().left(2000).constData());
    }
    return figures;
}

// The lines of a text file, or those holding `word`.
qint64 lines_of(const QString& path, const char* word = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 lines = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        lines += !word || line.contains(word);
    }
    return lines;
}

// A sigrok session of `samples` samples at 1 MHz: the stretch repeated.
void write_session(const QString& path, const QByteArray& stretch, std::int64_t samples)
{
    QStringList names;
    for (int lane = 0; lane < 8; ++lane)
        names << QString::number(lane);
    QByteArray block;
    while (block.size() < (1 << 20))
        block += stretch;
    SampleStreamFile file(path, InterchangeFormat::Sigrok, names, file_rate);
    for (std::int64_t written = 0; written < samples;) {
        const std::int64_t count = std::min<std::int64_t>(block.size(), samples - written);
        file.append(reinterpret_cast<const std::uint8_t*>(block.constData()), count);
        written += count;
    }
    file.finish();
}

QByteArray uart_stretch()
{
    bus::UartLine line;
    line.samples_per_bit = file_rate / 115200;
    // One bit of idle line first: the stretch repeated starts each copy
    // with a falling edge, so the text is found frame after frame, not a
    // line decoded out of step.
    bus::Wave wave;
    wave.hold(line.samples_per_bit);
    for (const char* c = uart_text; *c; ++c)
        bus::uart_frame(wave, line, std::uint8_t(*c));
    return wave.burst(file_rate).samples;
}

QByteArray spi_stretch()
{
    bus::SpiBus spi;
    spi.half = 5;  // 100 kHz
    bus::Wave wave(0);
    wave.set(spi.cs, true);
    for (unsigned transfer = 0; transfer < 16; ++transfer) {
        bus::spi_idle(wave, spi, 20);
        bus::spi_select(wave, spi, true);
        for (unsigned word = 0; word < 4; ++word)
            bus::spi_word(wave, spi, (transfer * 37 + word * 11) & 0xFF, (0xA5 ^ (transfer + word)) & 0xFF);
        bus::spi_select(wave, spi, false);
    }
    bus::spi_idle(wave, spi, 20);
    return wave.burst(file_rate).samples;
}

QByteArray i2c_stretch()
{
    const bus::I2cBus i2c{0, 1, 5};  // 100 kHz
    bus::Wave wave;
    for (unsigned round = 0; round < 8; ++round) {
        wave.hold(20);
        bus::i2c_register_read(wave, i2c, 0);
        wave.hold(20);
        bus::i2c_start(wave, i2c);
        bus::i2c_byte(wave, i2c, 0xA0, true);
        bus::i2c_byte(wave, i2c, std::uint8_t(0x10 + round), true);
        bus::i2c_byte(wave, i2c, std::uint8_t(round * 29), round % 2 == 0);
        bus::i2c_stop(wave, i2c);
    }
    wave.hold(20);
    return wave.burst(file_rate).samples;
}

struct Protocol {
    const char* label;
    QByteArray stretch;
    QString ours;     // --decoder
    QString sigrok;   // -P
    QString annotations;  // -A
};

bool compare_with_sigrok(const QString& cli, const QString& folder, bool with_sigrok)
{
    const QString sigrok_cli = QStandardPaths::findExecutable(QStringLiteral("sigrok-cli"));
    const Protocol protocols[] = {
        {"UART 115200 baud", uart_stretch(), QStringLiteral("uart:rx=1:baudrate=115200"),
         QStringLiteral("uart:rx=0:baudrate=115200"), QStringLiteral("uart=rx-data:rx-break")},
        {"SPI 100 kHz", spi_stretch(), QStringLiteral("spi:clk=1:mosi=2:miso=3:cs=4"),
         QStringLiteral("spi:clk=0:mosi=1:miso=2:cs=3"), QStringLiteral("spi=mosi-data:mosi-transfer")},
        {"I2C 100 kHz", i2c_stretch(), QStringLiteral("i2c:scl=1:sda=2"), QStringLiteral("i2c:scl=0:sda=1"),
         QStringLiteral("i2c=start:repeat-start:stop:ack:nack:address-read:address-write:data-read:data-write")},
    };
    std::printf("decode of %lld-sample sessions at 1 MHz, processor time (user + system):\n",
                static_cast<long long>(short_samples));
    if (with_sigrok && sigrok_cli.isEmpty())
        std::printf("  (sigrok-cli is not installed: ours only)\n");
    bool ok = true;
    for (const Protocol& p : protocols) {
        const QString session = QDir(folder).filePath(QString::fromLatin1(p.label).section(QLatin1Char(' '), 0, 0)
                                                      + QStringLiteral(".sr"));
        write_session(session, p.stretch, short_samples);
        // Ours is short and the machine shared: the median of five runs.
        std::vector<ChildFigures> runs;
        for (int run = 0; run < 5; ++run)
            runs.push_back(run_program({cli, QStringLiteral("decode"), session, QStringLiteral("--decoder"), p.ours},
                                       session + QStringLiteral(".ours")));
        std::sort(runs.begin(), runs.end(),
                  [](const ChildFigures& a, const ChildFigures& b) { return a.processor < b.processor; });
        const ChildFigures ours = runs[2];
        for (const ChildFigures& run : runs)
            ok = ok && run.ok;
        std::printf("  %-17s session %6.2f MB  ours %7.3f s (%lld lines, %.1f MB peak)", p.label,
                    double(QFileInfo(session).size()) / 1e6, ours.processor,
                    static_cast<long long>(lines_of(session + QStringLiteral(".ours"))), double(ours.peak_kib) / 1024);
        if (with_sigrok && !sigrok_cli.isEmpty()) {
            const ChildFigures theirs =
                run_program({sigrok_cli, QStringLiteral("-i"), session, QStringLiteral("-P"), p.sigrok,
                             QStringLiteral("-A"), p.annotations},
                            session + QStringLiteral(".sigrok"));
            ok = ok && theirs.ok;
            std::printf("  sigrok-cli %8.2f s (%lld lines)  sigrok-cli / ours %6.0f (target >= 100)", theirs.processor,
                        static_cast<long long>(lines_of(session + QStringLiteral(".sigrok"))),
                        theirs.processor / std::max(ours.processor, 1e-3));
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return ok;
}

bool long_file_memory(const QString& cli, const QString& folder)
{
    std::printf("peak memory of decode, UART 115200 baud at 1 MHz (busy line):\n");
    const QByteArray stretch = uart_stretch();
    long peak[2] = {0, 0};
    const std::int64_t lengths[2] = {short_samples, long_samples};
    for (int i = 0; i < 2; ++i) {
        const QString session = QDir(folder).filePath(QStringLiteral("memory-%1.sr").arg(lengths[i]));
        write_session(session, stretch, lengths[i]);
        const ChildFigures ours = run_program(
            {cli, QStringLiteral("decode"), session, QStringLiteral("--decoder"), QStringLiteral("uart:rx=1:baudrate=115200")},
            session + QStringLiteral(".ours"));
        if (!ours.ok)
            return false;
        peak[i] = ours.peak_kib;
        std::printf("  %11lld samples  %7.3f s  %lld lines  peak %.1f MB\n", static_cast<long long>(lengths[i]),
                    ours.processor, static_cast<long long>(lines_of(session + QStringLiteral(".ours"))),
                    double(ours.peak_kib) / 1024);
        QFile::remove(session + QStringLiteral(".ours"));
        if (i == 1)
            QFile::remove(session);  // 100M samples: some MB of disk
    }
    std::printf("  100M - 10M: %+.1f MB (target <= +10 MB)\n", double(peak[1] - peak[0]) / 1024);
    return true;
}

struct CaptureFigures {
    bool ok = false;
    double processor = 0;
    double wall = 0;
    double peak_mb = 0;
};

// The capture of `samples` through the emulator, with `arguments` after
// the serial number and the length; output to `output`.
CaptureFigures measured_capture(const QString& cli, const QString& emulator, const QString& folder,
                                const QString& text, std::int64_t samples, const QStringList& arguments,
                                const QString& output)
{
    const QString figures_file = QDir(folder).filePath(QStringLiteral("capture.figures"));
    // This program once more, under the emulator, measures the capture as a
    // child of its own: the emulator's work is not counted.
    const ChildFigures whole = run_program(
        QStringList{emulator, QStringLiteral("--ft232r"), QStringLiteral("ZVBENCH3"), QStringLiteral("--pattern"),
                    QStringLiteral("uart:9600:") + text, QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                    QStringLiteral("--measure"), figures_file, QStringLiteral("--"), cli, QStringLiteral("capture"),
                    QStringLiteral("--serial"), QStringLiteral("ZVBENCH3"), QStringLiteral("--samples"),
                    QString::number(samples)}
            + arguments,
        output);
    QFile file(figures_file);
    if (!whole.ok || !file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> values = file.readAll().simplified().split(' ');
    return {true, values.value(0).toDouble(), values.value(1).toDouble(), values.value(2).toDouble() / 1024};
}

bool capture_decode(const QString& cli, const QString& folder, double seconds)
{
    const QString emulator = QFileInfo(cli).dir().filePath(QStringLiteral("zv-usb-emulator"));
    std::printf("capture --decode of a busy 9600-baud UART line (emulated FT232R, %.0f s):\n", seconds);
    if (!QFileInfo(emulator).isExecutable()) {
        std::printf("  (no zv-usb-emulator beside zelvorant-cli: skipped)\n");
        return true;
    }
    const QString text = QStringLiteral("Zelvorant capture --decode at wire speed, 9600 baud 8N1. ");
    const auto samples = std::int64_t(seconds * 272727);
    const QString output = QDir(folder).filePath(QStringLiteral("capture.txt"));
    const CaptureFigures decoding = measured_capture(
        cli, emulator, folder, text, samples, {QStringLiteral("--decode"), QStringLiteral("uart:rx=1:baudrate=9600")},
        output);
    if (!decoding.ok)
        return false;
    // 960 frames a second are sent; the first may be cut by the start.
    const double sent = double(samples) / 272727 * 9600 / 10;
    std::printf("  wall %.2f s (wire %.2f s), processor %.3f s, CPU / wall %.4f (target <= 0.05), peak %.1f MB\n",
                decoding.wall, double(samples) / 272727, decoding.processor, decoding.processor / decoding.wall,
                decoding.peak_mb);
    // Text output: a heading, then a line per frame.
    std::printf("  %lld frames shown (%lld with an error: the first, as the capture starts within a frame), %.0f sent\n",
                static_cast<long long>(lines_of(output) - 1), static_cast<long long>(lines_of(output, "Fehler")), sent);
    // The same capture written as a VCD to /dev/null, without decoders:
    // what the USB path costs alone.
    const CaptureFigures plain =
        measured_capture(cli, emulator, folder, text, samples,
                         {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("--format"),
                          QStringLiteral("vcd")},
                         QDir(folder).filePath(QStringLiteral("plain.txt")));
    if (!plain.ok)
        return false;
    std::printf("  without --decode (-o /dev/null --format vcd): processor %.3f s, CPU / wall %.4f\n", plain.processor,
                plain.processor / plain.wall);
    return true;
}

// --measure FILE -- PROGRAM ARGUMENTS: runs the program with this program's
// standard output and writes "processor wall peak_kib" to FILE.
int measure_child(int argc, char** argv)
{
    if (argc < 5 || std::strcmp(argv[3], "--") != 0)
        return 2;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[4], argv + 4);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return 1;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double processor = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                             + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    FILE* out = std::fopen(argv[2], "w");
    if (!out)
        return 1;
    std::fprintf(out, "%.6f %.6f %ld\n", processor, wall, usage.ru_maxrss);
    std::fclose(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--measure") == 0)
        return measure_child(argc, argv);
    QCoreApplication app(argc, argv);
    bool with_sigrok = true;
    bool with_capture = true;
    bool keep = false;
    double capture_seconds = 20;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-sigrok") == 0)
            with_sigrok = false;
        else if (std::strcmp(argv[i], "--no-capture") == 0)
            with_capture = false;
        else if (std::strcmp(argv[i], "--keep") == 0)
            keep = true;
        else if (std::strcmp(argv[i], "--capture-seconds") == 0 && i + 1 < argc)
            capture_seconds = std::atof(argv[++i]);
        else {
            std::fprintf(stderr, "usage: bench_decode [--capture-seconds S] [--no-sigrok] [--no-capture] [--keep]\n");
            return 2;
        }
    }
    const QString cli = QStringLiteral(ZV_CLI);
    QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("bench-decode-XXXXXX")));
    if (!folder.isValid())
        return 1;
    if (keep) {
        folder.setAutoRemove(false);
        std::printf("files in %s\n", qPrintable(folder.path()));
    }
    bool ok = compare_with_sigrok(cli, folder.path(), with_sigrok);
    ok = long_file_memory(cli, folder.path()) && ok;
    if (with_capture)
        ok = capture_decode(cli, folder.path(), capture_seconds) && ok;
    return ok ? 0 : 1;
}
