// The long-capture window on the 100,000,000-sample session of mixed
// activity (bench/support/mixed_session.h; made when missing):
//  1. the program itself (build/Zelvorant FILE, offscreen) from its start
//     to the whole file drawn in "Aufzeichnung: NAME" (its state report,
//     asked every 10 ms, says so), and the program's peak resident memory;
//  2. in this process, the window at 1,280 × 800: its lanes' redraw
//     (repaint: the columns from the store, the pictures, axis, names)
//     after a zoom and after a move, at every zoom from the whole file down
//     to 32 columns per sample, at random places.
//
//   bench_long_window [FILE.sr]   (default /tmp/zv-long-window.sr)
#include "bench/support/clocks.h"
#include "bench/support/process_memory.h"
#include "bench/support/mixed_session.h"
#include "display/long_capture_store.h"
#include "shell/long_capture_lanes.h"
#include "shell/long_capture_window.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {


// Whether the program catches SIGUSR1 yet (before its state report is set
// up, the signal would end it).
bool catches_usr1(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGUSR1 - 1)) & 1u;
    }
    return false;
}

// The program from its start until its state report shows the whole file
// read and drawn.
void program_start_to_drawn(const QString& path, int runs)
{
    const QString title = LongCaptureWindow::title_for(path);
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir dir;
        const QString state = dir.filePath(QStringLiteral("state.json"));
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("ZELVORANT_STATE_FILE"), state);
        program.setProcessEnvironment(environment);
        const double start = bench_support::wall_seconds();
        program.start(QStringLiteral(ZV_PROGRAM), {path});
        if (!program.waitForStarted()) {
            std::printf("could not start %s\n", ZV_PROGRAM);
            return;
        }
        double opened = 0, drawn = 0;
        while (bench_support::wall_seconds() - start < 120 && program.state() == QProcess::Running) {
            QThread::msleep(10);
            if (!catches_usr1(program.processId()))
                continue;
            ::kill(pid_t(program.processId()), SIGUSR1);
            QFile file(state);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QJsonObject window = QJsonDocument::fromJson(file.readAll()).object().value(title).toObject();
            if (window.isEmpty())
                continue;
            if (opened == 0)
                opened = bench_support::wall_seconds() - start;
            const QString info = window.value(QStringLiteral("Info")).toObject().value(QStringLiteral("text")).toString();
            if (!info.isEmpty() && !info.contains(QStringLiteral("wird gelesen"))) {
                drawn = bench_support::wall_seconds() - start;
                break;
            }
        }
        const double peak = bench_support::peak_mib(std::to_string(program.processId()));
        program.kill();
        program.waitForFinished();
        std::printf("  run %d: window open after %.2f s, whole file drawn after %.2f s (%.2f s after opening); "
                    "peak resident %.1f MiB\n",
                    run + 1, opened, drawn, drawn - opened, peak);
    }
}

struct Level {
    const char* name;
    double samples_per_column;  // 0: the whole file
};

void time_redraws(LongCaptureWindow& window, const Level& level, int runs)
{
    LongCaptureLanes* lanes = window.lanes();
    const std::int64_t samples = lanes->samples();
    std::mt19937_64 random(11);
    std::vector<double> zooms, moves;
    for (int run = 0; run < runs; ++run) {
        // From twice as far out, zoomed in around a random column.
        const LongCaptureView whole = LongCaptureView::whole(samples, lanes->lanes_width());
        const double target = level.samples_per_column > 0 ? level.samples_per_column : whole.samples_per_column;
        LongCaptureView before = whole;
        before.samples_per_column = std::min(target * 2, whole.samples_per_column);
        before = before.starting_at(double(random() % std::uint64_t(samples)), samples);
        lanes->set_view(before);
        lanes->repaint();
        const LongCaptureView zoomed = before.zoomed(target / before.samples_per_column,
                                                     double(random() % std::uint64_t(before.width)), samples);
        double start = bench_support::wall_seconds();
        lanes->set_view(zoomed);
        lanes->repaint();
        zooms.push_back((bench_support::wall_seconds() - start) * 1e3);
        // A drag's step: a tenth of the view.
        start = bench_support::wall_seconds();
        lanes->set_view(zoomed.moved(zoomed.width / 10.0, samples));
        lanes->repaint();
        moves.push_back((bench_support::wall_seconds() - start) * 1e3);
    }
    std::sort(zooms.begin(), zooms.end());
    std::sort(moves.begin(), moves.end());
    std::printf("  %-26s zoom: median %6.2f ms, slowest %6.2f ms; move: median %6.2f ms, slowest %6.2f ms\n",
                level.name, zooms[zooms.size() / 2], zooms.back(), moves[moves.size() / 2], moves.back());
}

void window_redraws(const QString& path)
{
    LongCaptureWindow window(path);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.resize(1280, 800);
    window.show();
    const double start = bench_support::wall_seconds();
    while (!window.complete() && bench_support::wall_seconds() - start < 120)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::printf("window %d x %d, lanes %d columns; read in %.2f s; store: kept edges %.2f MiB, summaries %.2f MiB\n",
                window.width(), window.height(), window.lanes()->lanes_width(), bench_support::wall_seconds() - start,
                double(window.store().detail_bytes()) / (1 << 20), double(window.store().summary_bytes()) / (1 << 20));
    const Level levels[] = {
        {"whole file", 0},      {"10,000 samples/column", 10000}, {"1,000 samples/column", 1000},
        {"100 samples/column", 100}, {"10 samples/column", 10},   {"1 sample/column", 1},
        {"32 columns/sample", 1.0 / 32},
    };
    for (const Level& level : levels)
        time_redraws(window, level, 41);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/zv-long-window.sr");
    if (!QFileInfo::exists(path)) {
        const double start = bench_support::wall_seconds();
        bench_support::make_mixed_session(path);
        std::printf("made %s in %.1f s\n", qPrintable(path), bench_support::wall_seconds() - start);
    }
    std::printf("%s: %lld bytes, %lld samples at 1 MHz\n", qPrintable(path), static_cast<long long>(QFileInfo(path).size()),
                static_cast<long long>(bench_support::sample_count));
    std::printf("the program, from its start (it reads the file from its first moment, the window opens at the first show):\n");
    program_start_to_drawn(path, 3);
    window_redraws(path);
    return 0;
}
