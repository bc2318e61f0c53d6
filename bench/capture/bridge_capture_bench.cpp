// Capture speed through a real bridge's path: the main window, D2XXUnit and
// the libftdi1 backend against an FTDI bridge emulated at the USB level whose
// analyser sends a counter. Figures for a 400,000-sample capture: wall time
// over its time on the wire at 272,727 bytes/s (target at most 1.02), this
// process's CPU time over wall time (at most 0.05: the reception thread sleeps
// in libusb), and the bytes lost when the window pauses 100 ms after every
// chunk (0).
//
// Usage: zv-usb-emulator --ft232r ZVBENCH1 --pattern counter -- bench_bridge_capture [runs]
#include "bench/support/clocks.h"
#include "device/capture.h"
#include "device/ftd2xx/libftdi_backend.h"
#include "display/sample_buffer.h"
#include "shell/main_window.h"
#include "shell/program.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

using bench_support::cpu_seconds;
using bench_support::wall_seconds;

constexpr int samples = 400000;
constexpr double wire_seconds = samples * 11.0 / 3'000'000.0;

// Bytes missing from the counter in the stored burst: every step that is not
// "one more" hides that many bytes (mod 256).
long lost_bytes()
{
    long lost = 0;
    for (int i = 1; i < samples; ++i)
        lost += std::uint8_t(SampleBuffer[i] - SampleBuffer[i - 1] - 1);
    return lost;
}

bool capture_once(TForm1& form, int run)
{
    form.Button3->click();
    if (FillPosition != samples || form.Memo1->lines().size() != run) {
        std::fprintf(stderr, "bench_bridge_capture: the capture did not complete (%d samples stored)\n", FillPosition);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    ft_set_backends({ftd2xx::make_libftdi_backend()});
    const auto windows = create_windows();
    TForm1& form = *windows->main;
    form.show();
    form.ComboBox1DropDown();
    form.ComboBox1->user_choose(0);
    form.Button2->click();
    if (!form.Button3->isEnabled()) {
        std::fprintf(stderr, "bench_bridge_capture: no bridge to connect to (run it under zv-usb-emulator)\n");
        return 1;
    }
    SampleCount = samples;

    std::printf("capture of %d samples through an emulated FT232R, wire time %.1f ms\n", samples, wire_seconds * 1e3);
    std::printf("%-4s %10s %10s %10s %10s %8s\n", "run", "wall ms", "wall/wire", "cpu ms", "cpu/wall", "lost");
    double worst_ratio = 0;
    double worst_cpu_share = 0;
    for (int run = 1; run <= runs; ++run) {
        const double wall_start = wall_seconds();
        const double cpu_start = cpu_seconds();
        if (!capture_once(form, run))
            return 1;
        const double wall = wall_seconds() - wall_start;
        const double cpu = cpu_seconds() - cpu_start;
        std::printf("%-4d %10.1f %10.4f %10.1f %10.4f %8ld\n", run, wall * 1e3, wall / wire_seconds, cpu * 1e3,
                    cpu / wall, lost_bytes());
        worst_ratio = std::max(worst_ratio, wall / wire_seconds);
        worst_cpu_share = std::max(worst_cpu_share, cpu / wall);
    }

    // The window busy for 100 ms once after every stored chunk.
    std::int32_t paused_at = -1;
    QTimer pause;
    QObject::connect(&pause, &QTimer::timeout, [&] {
        if (FillPosition != paused_at) {
            paused_at = FillPosition;
            QThread::msleep(100);
        }
    });
    pause.start(0);
    const double paused_start = wall_seconds();
    if (!capture_once(form, runs + 1))
        return 1;
    pause.stop();
    const long lost = lost_bytes();
    std::printf("with a 100 ms pause after every chunk: %.1f ms, %ld bytes lost\n",
                (wall_seconds() - paused_start) * 1e3, lost);
    std::printf("worst wall/wire %.4f (target <= 1.02), worst cpu/wall %.4f (target <= 0.05), "
                "lost with pauses %ld (target 0)\n",
                worst_ratio, worst_cpu_share, lost);
    return 0;
}
