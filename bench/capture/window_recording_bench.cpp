// "Daueraufzeichnung" in the real window, from an FTDI bridge emulated at the
// USB level whose analyser sends a counter (byte n = n mod 256) at the line's
// rate, with the long-capture window showing the recording as it grows:
// wall time over the time on the wire (at most a little above 1), this
// process's CPU time over wall time (at most 0.10; umockdev's preloaded
// library and the view's redraws included), the samples lost (the file read
// back against the counter: 0), and the memory: the process's peak, the
// view's store (edges within its budget, summaries) and the size of the
// temporary file its samples are kept in.
//
// Usage (a real X server shows the view; offscreen when none is set):
//   xvfb-run -a env QT_QPA_PLATFORM=xcb build/zv-usb-emulator --ft232r ZVBENCH3 --pattern counter
//       -- build/bench/capture/bench_window_recording [SECONDS] [FILE]
// SECONDS defaults to 600, FILE to a session in a temporary folder.
#include "bench/support/clocks.h"
#include "bench/support/connected_window.h"
#include "device/ftd2xx/libftdi_backend.h"
#include "display/long_capture_store.h"
#include "files/interchange.h"
#include "files/live_recording_source.h"
#include "platform/analyser_burst.h"
#include "shell/continuous_recording.h"
#include "shell/long_capture_lanes.h"
#include "shell/long_capture_window.h"
#include "shell/main_window.h"
#include "shell/program.h"
#include "shell/recording_dialog.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/menu.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

using bench_support::cpu_seconds;
using bench_support::wall_seconds;

// The file read back: its samples, and the steps that are not "one more".
struct ReadBack {
    std::int64_t samples = 0;
    std::int64_t lost = 0;
};

ReadBack read_back(const QString& path)
{
    ReadBack back;
    int previous = -1;
    stream_burst(path, InterchangeFormat::Sigrok, analyser_rate_hz,
                 [&](const Burst&, const std::uint8_t* samples, qsizetype count) {
                     for (qsizetype k = 0; k < count; ++k) {
                         if (previous >= 0)
                             back.lost += (samples[k] - previous - 1) & 0xff;
                         previous = samples[k];
                     }
                     back.samples += count;
                 });
    return back;
}

// The process's resident memory now, in MB (of 2^20 bytes, as ru_maxrss).
double resident_mb()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

LongCaptureWindow* live_view()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* view = qobject_cast<LongCaptureWindow*>(top); view && view->live())
            return view;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
    QTemporaryDir folder;
    const QString path = argc > 2 ? QString::fromLocal8Bit(argv[2]) : folder.filePath(QStringLiteral("lang.sr"));

    ft_set_backends({ftd2xx::make_libftdi_backend()});
    const auto windows = create_windows();
    TForm1& form = *windows->main;
    if (!bench_support::connect_first_device(form)) {
        std::fprintf(stderr, "bench_window_recording: no bridge to connect to (run it under zv-usb-emulator)\n");
        return 1;
    }

    // The dialog answered when it opens; the view looked at every second.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<RecordingDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->findChild<QLineEdit*>(QStringLiteral("Path"))->setText(path);
        dialog->findChild<QRadioButton*>(QStringLiteral("ForSeconds"))->setChecked(true);
        dialog->findChild<QSpinBox*>(QStringLiteral("Seconds"))->setValue(seconds);
        dialog->accept();
    });
    std::int64_t shown_most = 0;
    double resident_most = 0;
    std::size_t edges_most = 0;
    std::size_t summaries = 0;
    std::int64_t spilled = 0;
    std::int64_t read_again = 0;
    QTimer looking;
    QObject::connect(&looking, &QTimer::timeout, [&] {
        LongCaptureWindow* view = live_view();
        if (!view)
            return;
        shown_most = std::max(shown_most, view->lanes()->samples());
        resident_most = std::max(resident_most, resident_mb());
        edges_most = std::max(edges_most, view->store().detail_bytes());
        summaries = view->store().summary_bytes();
        read_again = view->store().blocks_read_again();
        if (const auto* live = dynamic_cast<const LiveRecordingSource*>(view->store().source()))
            spilled = live->spilled_bytes();
    });
    looking.start(1000);

    const double wall_start = wall_seconds();
    const double cpu_start = cpu_seconds();
    form.recording_command->trigger();
    const double wall = wall_seconds() - wall_start;
    const double cpu = cpu_seconds() - cpu_start;
    looking.stop();

    const auto* window = form.findChild<RecordingWindow*>();
    const QString end = window ? window->progress()->text() : QStringLiteral("(kein Fenster)");
    const ReadBack back = read_back(path);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double wire = double(back.samples) / analyser_rate_hz;
    std::printf("recording of %d s into %s through an emulated FT232R, the view shown\n", seconds, qPrintable(path));
    std::printf("  %s\n", qPrintable(end));
    std::printf("  samples %lld (%.1f s on the wire), the view showed up to %lld while recording\n",
                static_cast<long long>(back.samples), wire, static_cast<long long>(shown_most));
    std::printf("  wall / wire %.4f (%.1f s), CPU / wall %.4f (%.1f s; target <= 0.10), lost %lld (target 0), "
                "peak resident %.1f MB\n",
                wall / wire, wall, cpu / wall, cpu, static_cast<long long>(back.lost), usage.ru_maxrss / 1024.0);
    std::printf("  resident while recording at most %.1f MB (looked at every second)\n", resident_most);
    std::printf("  the view's store at most: edges %.1f MiB (budget %.0f MiB), summaries %.1f MiB, %lld blocks read "
                "again; its temporary file %.2f MB for %.1f MB of samples\n",
                double(edges_most) / (1 << 20), double(LongCaptureStore::default_detail_budget) / (1 << 20),
                double(summaries) / (1 << 20), static_cast<long long>(read_again), double(spilled) / 1e6,
                double(back.samples) / 1e6);
    return back.lost == 0 && back.samples > 0 ? 0 : 1;
}
