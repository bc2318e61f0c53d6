// Export of a toggling 512,000-sample burst (every channel changes at every
// sample: the most rows and changes any burst has) to VCD, a sigrok session
// and CSV, and import back, each divided by the wire time of 512,000 samples
// (1.877 s); the target is at most 0.05. Measured in the system's temporary
// folder (a write waits for the disk: it syncs before the rename) and in
// memory (/dev/shm), as wall time and processor time, median of 9 runs.
// Also the peak resident memory of the process before and after all
// exports and imports. Then the import of two sessions as other tools
// write them: 16 probes of which 4 are enabled (unitsize 2: every sample's
// lanes gathered bit by bit), and a version-1 session (one "logic-1" entry).
#include "files/interchange.h"

#include "bench/support/clocks.h"
#include "tests/support/zip_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr double wire_seconds = 1.877;
constexpr int rounds = 9;

struct Figures {
    double wall;
    double processor;
};

template <typename Step>
Figures measure(Step step)
{
    std::vector<double> wall, processor;
    for (int i = 0; i < rounds; ++i) {
        const double wall_start = bench_support::wall_seconds();
        const double processor_start = bench_support::cpu_seconds();
        step();
        processor.push_back(bench_support::cpu_seconds() - processor_start);
        wall.push_back(bench_support::wall_seconds() - wall_start);
    }
    std::nth_element(wall.begin(), wall.begin() + rounds / 2, wall.end());
    std::nth_element(processor.begin(), processor.begin() + rounds / 2, processor.end());
    return {wall[rounds / 2], processor[rounds / 2]};
}

void print(const char* format, const char* what, Figures figures, qint64 bytes)
{
    std::printf("  %-16s %-6s wall %7.2f ms = %.4f of wire time, processor %7.2f ms = %.4f (target <= 0.05), "
                "file %lld bytes\n",
                format, what, figures.wall * 1e3, figures.wall / wire_seconds, figures.processor * 1e3,
                figures.processor / wire_seconds, static_cast<long long>(bytes));
}

long peak_resident_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Case {
    const char* label;
    const char* extension;
    InterchangeFormat format;
    CsvRows rows;
};

bool run_in(const QString& folder, const char* label)
{
    QTemporaryDir dir(QDir(folder).filePath(QStringLiteral("bench-XXXXXX")));
    if (!dir.isValid())
        return true;
    Burst burst;
    burst.samples.resize(interchange_max_samples);
    for (int k = 0; k < interchange_max_samples; ++k)
        burst.samples[k] = char(k % 2 ? 0xff : 0x00);
    burst.names = default_channel_names();

    std::printf("%s (%s):\n", label, qPrintable(folder));
    const Case cases[] = {
        {"vcd", "vcd", InterchangeFormat::Vcd, CsvRows::PerChange},
        {"sr", "sr", InterchangeFormat::Sigrok, CsvRows::PerChange},
        {"csv per change", "csv", InterchangeFormat::Csv, CsvRows::PerChange},
        {"csv per sample", "csv", InterchangeFormat::Csv, CsvRows::PerSample},
    };
    const long peak_before = peak_resident_kib();
    for (const Case& c : cases) {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("bench.") + QLatin1String(c.extension));
        const Figures write = measure([&] { write_burst(path, c.format, burst, ExportOptions{c.rows}); });
        Burst read;
        const Figures import = measure([&] { read = read_burst(path, c.format, burst.rate_hz); });
        if (read.samples != burst.samples) {
            std::printf("  %s: the samples read back differ from those written\n", c.label);
            return false;
        }
        const qint64 bytes = QFileInfo(path).size();
        print(c.label, "export", write, bytes);
        print(c.label, "import", import, bytes);
    }
    std::printf("  peak resident memory: %ld KiB before the imports, %ld KiB after\n", peak_before,
                peak_resident_kib());
    return true;
}

bool sessions_in(const QString& folder)
{
    QTemporaryDir dir(QDir(folder).filePath(QStringLiteral("bench-XXXXXX")));
    if (!dir.isValid())
        return true;
    std::printf("sessions as other tools write them (%s):\n", qPrintable(folder));
    // Probes 1, 4, 10 and 13 toggle at every sample; the other bits are noise.
    QByteArray wide(2 * interchange_max_samples, '\0');
    QByteArray expected_wide(interchange_max_samples, '\0');
    for (int k = 0; k < interchange_max_samples; ++k) {
        const unsigned noise = (unsigned(k) * 2654435761u) >> 16;
        const unsigned on = k % 2 ? 0x1209u : 0u;
        const unsigned unit = (noise & ~0x1209u) | on;
        wide[2 * k] = char(unit & 0xff);
        wide[2 * k + 1] = char(unit >> 8);
        expected_wide[k] = char(k % 2 ? 0x0f : 0x00);
    }
    QByteArray narrow(interchange_max_samples, '\0');
    for (int k = 0; k < interchange_max_samples; ++k)
        narrow[k] = char(k % 2 ? 0xff : 0x00);
    const QByteArray head = "[global]\nsigrok version=0.2.0\n\n[device 1]\ncapturefile=logic-1\nsamplerate=1 MHz\n";
    const struct {
        const char* label;
        QByteArray archive;
        QByteArray expected;
    } sessions[] = {
        {"4 of 16, unit 2",
         zip_of({{"version", "2"},
                 {"metadata", head + "total probes=16\nunitsize=2\nprobe1=a\nprobe4=b\nprobe10=c\nprobe13=d\n"},
                 {"logic-1-1", wide}}),
         expected_wide},
        {"version 1",
         zip_of({{"version", "1"},
                 {"metadata", head + "total probes=8\nunitsize=1\nprobe1=1\nprobe2=2\nprobe3=3\nprobe4=4\nprobe5=5\n"
                                     "probe6=6\nprobe7=7\nprobe8=8\n"},
                 {"logic-1", narrow}}),
         narrow},
    };
    for (const auto& session : sessions) {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("session.sr"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(session.archive) != session.archive.size())
            return false;
        file.close();
        Burst read;
        const Figures import = measure([&] { read = read_burst(path, InterchangeFormat::Sigrok, 1000.0); });
        if (read.samples != session.expected) {
            std::printf("  %s: the samples read differ from the session's\n", session.label);
            return false;
        }
        print(session.label, "import", import, session.archive.size());
    }
    return true;
}

}  // namespace

int main()
{
    std::printf("toggling burst of %d samples, median of %d runs\n", interchange_max_samples, rounds);
    return run_in(QDir::tempPath(), "temporary folder") && run_in(QStringLiteral("/dev/shm"), "memory")
                   && sessions_in(QDir::tempPath())
               ? 0
               : 1;
}
