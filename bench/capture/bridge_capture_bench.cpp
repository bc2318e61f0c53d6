// Capture speed through a real bridge's path: the main window, D2XXUnit and
// the libftdi1 backend against an FTDI bridge emulated at the USB level whose
// analyser sends a counter in bits 0-6 and a square wave in bit 7. Figures
// for a 400,000-sample capture, plain and triggered (rising edge of channel
// 8): wall time over its time on the wire at 272,727 bytes/s (target at most
// 1.02; a triggered run's wall time counts from the edge), this process's CPU
// time over wall time (at most 0.05: the reception thread sleeps in libusb),
// the bytes lost when the window pauses 100 ms after every chunk (0), and a
// triggered run's offset, the samples between position 1 and the edge (0
// whenever the edge comes after the analyser's silence showed).
//
// Usage: zv-usb-emulator --ft232r ZVBENCH1 --pattern square:102400 --trigger-firmware -- bench_bridge_capture [runs]
#include "bench/support/clocks.h"
#include "bench/support/connected_window.h"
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

// Bytes missing from the 7-bit counter in the stored burst: every step that
// is not "one more" hides that many bytes (mod 128).
long lost_bytes()
{
    long lost = 0;
    for (int p = 2; p <= samples; ++p)
        lost += (SampleBuffer[p] - SampleBuffer[p - 1] - 1) & 0x7f;
    return lost;
}

// Samples before the rising edge of bit 7 (counter 0 with bit 7 high, the
// stream continuing from it), or -1 when the burst holds none.
int edge_offset()
{
    for (int p = 1; p + 128 <= samples; ++p) {
        if (SampleBuffer[p] != 0x80)
            continue;
        bool follows = true;
        for (int i = 1; i < 128 && follows; ++i)
            follows = SampleBuffer[p + i] == (0x80 | i);
        if (follows)
            return p - 1;
    }
    return -1;
}

bool capture_once(TForm1& form, bool triggered)
{
    const auto lines = form.Memo1->lines().size();
    if (triggered) {
        form.ComboBox3->user_choose(7);  // "Kanal 8"
        form.CheckBox1->setChecked(true);
        form.Button4->click();
    } else {
        form.Button3->click();
    }
    if (FillPosition != samples || form.Memo1->lines().size() <= lines) {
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
    if (!bench_support::connect_first_device(form)) {
        std::fprintf(stderr, "bench_bridge_capture: no bridge to connect to (run it under zv-usb-emulator)\n");
        return 1;
    }
    SampleCount = samples;

    std::printf("capture of %d samples through an emulated FT232R, wire time %.1f ms\n", samples, wire_seconds * 1e3);
    std::printf("%-10s %10s %10s %10s %10s %8s %8s\n", "run", "wall ms", "wall/wire", "cpu ms", "cpu/wall", "lost",
                "offset");
    double worst_ratio = 0;
    double worst_cpu_share = 0;
    long lost_in_runs = 0;
    int worst_offset = 0;
    int edges_before_silence = 0;
    // When the first chunk of a run was stored: a triggered run's time on
    // the wire begins at the edge, not at the command.
    double first_chunk_at = 0;
    QTimer first_chunk;
    QObject::connect(&first_chunk, &QTimer::timeout, [&] {
        if (FillPosition == 10000 && first_chunk_at == 0)
            first_chunk_at = wall_seconds();
    });
    first_chunk.start(0);
    for (int run = 1; run <= 2 * runs; ++run) {
        const bool triggered = run > runs;
        first_chunk_at = 0;
        const double wall_start = wall_seconds();
        const double cpu_start = cpu_seconds();
        if (!capture_once(form, triggered))
            return 1;
        const double wall_end = wall_seconds();
        const double cpu = cpu_seconds() - cpu_start;
        const double wall = triggered && first_chunk_at > 0 ? wall_end - first_chunk_at + 10000 * 11.0 / 3'000'000.0
                                                            : wall_end - wall_start;
        const bool lead_noted = triggered && form.Memo1->lines().last().startsWith(QStringLiteral("Hinweis: "));
        const int offset = triggered ? edge_offset() : 0;
        std::printf("%-10s %10.1f %10.4f %10.1f %10.4f %8ld %8d%s\n",
                    qPrintable(QStringLiteral("%1 %2").arg(triggered ? "trigger" : "plain").arg(run)), wall * 1e3,
                    wall / wire_seconds, cpu * 1e3, cpu / (wall_end - wall_start), lost_bytes(), offset,
                    lead_noted ? "  (edge before the silence showed: noted)" : "");
        lost_in_runs += lost_bytes();
        worst_ratio = std::max(worst_ratio, wall / wire_seconds);
        worst_cpu_share = std::max(worst_cpu_share, cpu / (wall_end - wall_start));
        if (lead_noted)
            ++edges_before_silence;
        else if (triggered)
            worst_offset = std::max(worst_offset, offset < 0 ? samples : offset);
    }
    first_chunk.stop();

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
    if (!capture_once(form, false))
        return 1;
    pause.stop();
    const long lost = lost_bytes();
    std::printf("with a 100 ms pause after every chunk: %.1f ms, %ld bytes lost\n",
                (wall_seconds() - paused_start) * 1e3, lost);
    std::printf("worst wall/wire %.4f (target <= 1.02), worst cpu/wall %.4f (target <= 0.05), "
                "lost in the runs %ld and with pauses %ld (target 0), worst trigger offset %d (target 0; "
                "%d edges came before the silence showed)\n",
                worst_ratio, worst_cpu_share, lost_in_runs, lost, worst_offset, edges_before_silence);
    return 0;
}
