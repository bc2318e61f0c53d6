// Capture speed against the paced demo analyser (real clock): the wall time
// of a 400,000-sample capture over its time on the wire at 272,727 bytes/s,
// and the CPU time the capture takes over its wall time. The device, not the
// program, should set the pace: targets at most 1.02 and at most 0.05.
//
// Usage: bench_capture [runs]   (default 3; offscreen unless QT_QPA_PLATFORM is set)
#include "bench/support/clocks.h"
#include "bench/support/connected_window.h"
#include "device/capture.h"
#include "device/demo/demo_analyser.h"
#include "display/sample_buffer.h"
#include "shell/main_window.h"
#include "shell/program.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

using bench_support::cpu_seconds;
using bench_support::wall_seconds;

constexpr int samples = 400000;
constexpr double wire_seconds =
    double(samples) * double(demo::line_bits_per_byte) / double(demo::line_baud);

}  // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    ft_set_backends({demo::make_backend(1, true)});
    const auto windows = create_windows();
    TForm1& form = *windows->main;
    if (!bench_support::connect_first_device(form)) {
        std::fprintf(stderr, "bench_capture: could not connect to the demo analyser\n");
        return 1;
    }
    SampleCount = samples;

    std::printf("capture of %d samples, paced demo analyser, wire time %.1f ms\n", samples, wire_seconds * 1e3);
    std::printf("%-4s %10s %10s %10s %10s\n", "run", "wall ms", "wall/wire", "cpu ms", "cpu/wall");
    double worst_ratio = 0;
    double worst_cpu_share = 0;
    for (int run = 1; run <= runs; ++run) {
        const double wall_start = wall_seconds();
        const double cpu_start = cpu_seconds();
        form.Button3->click();
        const double wall = wall_seconds() - wall_start;
        const double cpu = cpu_seconds() - cpu_start;
        if (FillPosition != samples || form.Memo1->lines().size() != run) {
            std::fprintf(stderr, "bench_capture: the capture did not complete (%d samples stored)\n", FillPosition);
            return 1;
        }
        std::printf("%-4d %10.1f %10.4f %10.1f %10.4f\n", run, wall * 1e3, wall / wire_seconds, cpu * 1e3, cpu / wall);
        worst_ratio = std::max(worst_ratio, wall / wire_seconds);
        worst_cpu_share = std::max(worst_cpu_share, cpu / wall);
    }

    // The part of the wall time that is the closing redraw.
    const double redraw_start = wall_seconds();
    form.redraw_sequence();
    const double redraw = wall_seconds() - redraw_start;
    std::printf("closing redraw alone: %.1f ms\n", redraw * 1e3);
    std::printf("worst wall/wire %.4f (target <= 1.02), worst cpu/wall %.4f (target <= 0.05)\n", worst_ratio,
                worst_cpu_share);
    return 0;
}
