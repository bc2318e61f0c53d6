// The floor of the on-screen benchmark: the real main window with a signal
// file, whose zoom bar moves as in the program, but whose zoom change draws
// nothing. The lane pictures of the zoom factors the benchmark uses are
// drawn once at start (by the real handler); afterwards a zoom change only
// copies the prepared pictures into the lanes, sets the position bar's range
// as the handler does, and asks for a repaint. What remains is the cost of
// Qt and the X server bringing the same region to the screen.
//   screen_floor FILE.sgf
#include "display/sample_buffer.h"
#include "display/view.h"
#include "files/signal_file.h"
#include "shell/main_window.h"
#include "shell/program.h"
#include "toolkit/image.h"
#include "toolkit/scroll_bar.h"

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

using LanePictures = std::array<QImage, channel_count>;

LanePictures current_pictures(const TForm1& form)
{
    LanePictures pictures;
    const auto lanes = form.lanes();
    for (int c = 0; c < channel_count; ++c)
        pictures[std::size_t(c)] = lanes[std::size_t(c)].control->canvas().image().copy();
    return pictures;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: screen_floor FILE.sgf\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    enable_program_devices(false);
    const auto windows = create_windows();
    TForm1& form = *windows->main;
    form.show();

    // The zoom factors the benchmark switches between: 0 or 99 and the full view.
    const int zoom_factors[] = {0, 99, 100};
    std::map<int, LanePictures> prepared;
    QTimer::singleShot(0, &form, [&] {
        load_signal_file({SampleBuffer, sample_buffer_size}, file, 65536);
        form.redraw_sequence();
        for (const int zoom : zoom_factors) {
            form.ScrollBar2->set_position(zoom);
            prepared[zoom] = current_pictures(form);
        }
        form.ScrollBar2->on_change = [&form, &prepared] {
            const int zoom = form.ScrollBar2->position();
            const auto found = prepared.find(zoom);
            if (found == prepared.end()) {
                std::fprintf(stderr, "screen_floor: no pictures prepared for zoom %d\n", zoom);
                return;
            }
            WindowWidth = window_width_for_zoom(SampleCount, zoom);
            SamplesPerPixel = static_cast<double>(WindowWidth) / form.Image9->width();
            form.ScrollBar1->set_max(SampleCount - WindowWidth + 1);
            ViewEnd = ViewStart + WindowWidth;
            const auto lanes = form.lanes();
            for (int c = 0; c < channel_count; ++c) {
                tk::Image* lane = lanes[std::size_t(c)].control;
                QImage& surface = lane->canvas().image();
                const QImage& picture = found->second[std::size_t(c)];
                std::memcpy(surface.bits(), picture.constBits(), std::size_t(picture.sizeInBytes()));
                lane->update();
            }
        };
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return application.exec();
}
