// How long the redraw sequence (clear_all, prepaire_data, refresh_all) takes
// in the real main window for 400000 samples in the full view: a burst that
// toggles on every sample against an all-low one, and against drawing every
// record as its own two lines; also the first redraw with cold caches, as
// after a capture or a load. The lanes queue their drawing until they are
// read or shown, so every figure includes reading all eight pictures.
// Prints figures; judges nothing.
#include "tests/display/bursts.h"
#include "tests/display/reference_lane.h"
#include "tests/support/recording_dialogs.h"

#include "display/sample_buffer.h"
#include "display/view.h"
#include "shell/main_window.h"
#include "shell/program.h"
#include "toolkit/image.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Several runs of one step, in milliseconds. On a busy machine the best run
// is the steadier figure of what the step itself costs.
struct Timing {
    double median = 0;
    double best = 0;
};

Timing time_ms(const std::function<void()>& step, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        step();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front()};
}

// What painting would make of the queued drawing: every lane's pixels.
void produce_pixels(TForm1& form)
{
    for (const TForm1::LaneEntry& lane : form.lanes())
        lane.control->canvas().flush();
}

// Writes far more than the caches hold, so the next step starts cold as
// after a capture or load of a burst.
void evict_caches()
{
    static std::vector<std::uint8_t> sweep(64u << 20);
    for (std::size_t i = 0; i < sweep.size(); i += 64)
        sweep[i] = std::uint8_t(sweep[i] + 1);
}

Timing time_cold_ms(const std::function<void()>& step, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        evict_caches();
        times.push_back(time_ms(step, 1).median);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front()};
}

struct StepTimings {
    Timing sequence, clear, build, draw, cold_sequence, twice;
};

StepTimings measure_ours(TForm1& form, int runs)
{
    StepTimings steps;
    steps.sequence = time_ms([&] { form.redraw_sequence(); produce_pixels(form); }, runs);
    steps.clear = time_ms([&] { form.clear_all(); produce_pixels(form); }, runs);
    steps.build = time_ms([&] { form.prepaire_data(); }, runs);
    steps.draw = time_ms([&] { form.refresh_all(); produce_pixels(form); }, runs);
    steps.twice = time_ms([&] { form.view_sequence(); form.view_sequence(); produce_pixels(form); }, runs);
    steps.cold_sequence = time_cold_ms([&] { form.redraw_sequence(); produce_pixels(form); }, runs);
    return steps;
}

// The lanes drawn record by record through each lane's own canvas.
void reference_refresh_all(TForm1& form)
{
    const auto lanes = form.lanes();
    for (int c = 0; c < channel_count; ++c)
        reference_lane::draw(lanes[std::size_t(c)].control->canvas(), lanes[std::size_t(c)].color,
                             form.EdgeLists[c], form.EdgeCounts[c], ViewStart, SamplesPerPixel);
}

void print_timing(const char* what, const Timing& timing)
{
    std::printf("  %-30s median %9.3f ms   best %9.3f ms\n", what, timing.median, timing.best);
}

void print_ratio(const char* what, const Timing& over, const Timing& under, const char* target)
{
    std::printf("  %-30s median %9.2f      best %9.2f      (target: %s)\n", what, over.median / under.median,
                over.best / under.best, target);
}

void print_steps(const char* burst, const StepTimings& steps)
{
    std::printf("%s\n", burst);
    print_timing("redraw sequence", steps.sequence);
    print_timing("  clear_all", steps.clear);
    print_timing("  prepaire_data", steps.build);
    print_timing("  refresh_all", steps.draw);
    print_timing("view sequence twice", steps.twice);
    print_timing("redraw sequence, cold caches", steps.cold_sequence);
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

    std::printf("Redraw sequence in the main window, %d samples, full view, %d runs each\n", SampleCount, runs);
    bursts::fill(Burst::Toggling, SampleBuffer);
    const StepTimings toggling = measure_ours(form, runs);
    print_steps("toggling on every sample", toggling);
    std::printf("  (%d edge records per lane)\n", form.EdgeCounts[0]);
    bursts::fill(Burst::AllLow, SampleBuffer);
    const StepTimings all_low = measure_ours(form, runs);
    print_steps("all low", all_low);
    print_ratio("toggling / all low", toggling.sequence, all_low.sequence, "at most 2");
    print_ratio("refresh_all, toggling / all low", toggling.draw, all_low.draw, "at most 1.5");
    print_ratio("cold, toggling / all low", toggling.cold_sequence, all_low.cold_sequence, "none");

    bursts::fill(Burst::Toggling, SampleBuffer);
    form.prepaire_data();
    const int reference_runs = 5;
    std::printf("\nEvery record drawn as its own lines, toggling burst, %d runs each\n", reference_runs);
    const Timing reference_draw = time_ms([&] { reference_refresh_all(form); }, reference_runs);
    const Timing reference_sequence = time_ms(
        [&] {
            form.clear_all();
            form.prepaire_data();
            reference_refresh_all(form);
        },
        reference_runs);
    print_timing("redraw sequence", reference_sequence);
    print_timing("  drawing alone", reference_draw);
    print_ratio("reference / ours", reference_sequence, toggling.sequence, "at least 100");
    print_ratio("drawing alone, reference / ours", reference_draw, toggling.draw, "at least 300");
    if (!dialogs.boxes.empty())
        std::printf("\n%zu message boxes appeared; the figures may not be sound.\n", dialogs.boxes.size());
    return 0;
}
