// How long the redraw sequence (clear_all, prepaire_data, refresh_all) takes
// in the real main window for 400000 samples in the full view: a burst that
// toggles on every sample against an all-low one, and against drawing every
// record as its own two lines. Prints figures; judges nothing.
#include "tests/display/bursts.h"
#include "tests/display/reference_lane.h"
#include "tests/support/recording_dialogs.h"

#include "display/sample_buffer.h"
#include "display/view.h"
#include "shell/main_window.h"
#include "shell/program.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Median of several runs, in milliseconds.
double median_ms(const std::function<void()>& step, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        step();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Parts {
    double sequence, clear, build, draw;
};

Parts measure_ours(TForm1& form, int runs)
{
    Parts parts;
    parts.sequence = median_ms([&] { form.redraw_sequence(); }, runs);
    parts.clear = median_ms([&] { form.clear_all(); }, runs);
    parts.build = median_ms([&] { form.prepaire_data(); }, runs);
    parts.draw = median_ms([&] { form.refresh_all(); }, runs);
    return parts;
}

// The lanes drawn record by record through each lane's own canvas.
void reference_refresh_all(TForm1& form)
{
    const auto lanes = form.lanes();
    for (int c = 0; c < ChannelCount; ++c)
        reference_lane::draw(lanes[std::size_t(c)].control->canvas(), lanes[std::size_t(c)].color,
                             form.EdgeLists[c], form.EdgeCounts[c], ViewStart, SamplesPerPixel);
}

void print_parts(const char* burst, const Parts& parts)
{
    std::printf("  %-26s %9.3f ms   (clear_all %.3f, prepaire_data %.3f, refresh_all %.3f)\n", burst,
                parts.sequence, parts.clear, parts.build, parts.draw);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    test_support::RecordingDialogs dialogs;
    const auto windows = create_windows();
    TForm1& form = *windows->main;
    form.show();
    const int runs = 31;

    std::printf("Redraw sequence in the main window, %d samples, full view (median of %d runs)\n",
                SampleCount, runs);
    bursts::fill(Burst::Toggling, SampleBuffer);
    const Parts toggling = measure_ours(form, runs);
    std::printf("  edge records per lane: %d\n", form.EdgeCounts[0]);
    print_parts("toggling on every sample", toggling);

    bursts::fill(Burst::AllLow, SampleBuffer);
    const Parts all_low = measure_ours(form, runs);
    print_parts("all low", all_low);
    std::printf("  toggling / all low:        %9.2f   (target: at most 2)\n", toggling.sequence / all_low.sequence);

    bursts::fill(Burst::Toggling, SampleBuffer);
    form.prepaire_data();
    const int reference_runs = 3;
    const double reference_draw = median_ms([&] { reference_refresh_all(form); }, reference_runs);
    const double reference_sequence = median_ms(
        [&] {
            form.clear_all();
            form.prepaire_data();
            reference_refresh_all(form);
        },
        reference_runs);
    std::printf("\nEvery record drawn as its own lines, toggling burst (median of %d runs)\n", reference_runs);
    std::printf("  redraw sequence            %9.3f ms   (drawing alone %.3f ms)\n", reference_sequence,
                reference_draw);
    std::printf("  reference / ours:          %9.1f   (target: at least 100)\n",
                reference_sequence / toggling.sequence);
    std::printf("  drawing alone, reference / ours: %.1f\n", reference_draw / toggling.draw);
    if (!dialogs.boxes.empty())
        std::printf("\n%zu message boxes appeared; the figures may not be sound.\n", dialogs.boxes.size());
    return 0;
}
