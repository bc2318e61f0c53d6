// The long-capture store on a 100,000,000-sample session of mixed activity
// (quiet lanes, a 100 kHz clock, two UART lines at 115,200 baud with
// traffic and pauses), written here by our own writer at 1 MHz: the time and
// peak memory to build the store, then 1,280-column redraws of all eight
// lanes at the whole file, at middle zooms and at one sample per column, with
// the default budget and with one so small that blocks are read again.
//
//   bench_long_capture [FILE.sr]   (made when missing; default /tmp/zv-long-capture.sr)
#include "bench/support/clocks.h"
#include "bench/support/mixed_session.h"
#include "bench/support/process_memory.h"
#include "display/long_capture_build.h"
#include "display/long_capture_store.h"
#include "files/long_file_source.h"
#include "files/sample_stream_file.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using bench_support::sample_count;
constexpr int width = 1280;

void reset_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Redraw {
    const char* name;
    double samples_per_column;
};

// A redraw of eight lanes at each of `runs` places: the median and the
// slowest, in milliseconds.
void time_redraws(const LongCaptureStore& store, const Redraw& redraw, int runs)
{
    std::mt19937_64 random(5);
    std::vector<ColumnShows> shows(width);
    std::vector<double> times;
    const double span = redraw.samples_per_column * width;
    for (int run = 0; run < runs; ++run) {
        const std::int64_t first =
            span >= double(sample_count) ? 0 : std::int64_t(random() % std::uint64_t(double(sample_count) - span));
        const double start = bench_support::wall_seconds();
        for (int lane = 0; lane < 8; ++lane)
            store.columns(lane, ColumnSpan{first, redraw.samples_per_column, width}, shows.data());
        times.push_back((bench_support::wall_seconds() - start) * 1e3);
    }
    std::sort(times.begin(), times.end());
    std::printf("  %-28s median %7.3f ms, slowest %7.3f ms\n", redraw.name, times[times.size() / 2], times.back());
}

void build_and_redraw(const QString& path, std::size_t budget)
{
    std::printf("budget for kept edges: %.1f MiB\n", double(budget) / (1 << 20));
    reset_peak();
    const double before = bench_support::resident_mib();
    const double wall = bench_support::wall_seconds();
    const double cpu = bench_support::cpu_seconds();
    auto source = std::make_unique<LongFileSource>(path, InterchangeFormat::Sigrok);
    LongFileSource& file = *source;
    LongCaptureStore store(std::move(source), budget);
    {
        LongCaptureBuild build(file, store);
        build.wait();
        if (build.state() != LongCaptureBuild::State::finished) {
            std::printf("build failed: %s\n", qPrintable(build.failure()));
            return;
        }
    }
    std::printf("  build: %.2f s wall, %.2f s processor; peak resident %.1f MiB (%.1f before)\n",
                bench_support::wall_seconds() - wall, bench_support::cpu_seconds() - cpu, bench_support::peak_mib(), before);
    std::printf("  kept edges %.2f MiB, summaries %.2f MiB\n", double(store.detail_bytes()) / (1 << 20),
                double(store.summary_bytes()) / (1 << 20));
    const Redraw redraws[] = {
        {"whole file", double(sample_count) / width},
        {"10,000 samples per column", 10000},
        {"100 samples per column", 100},
        {"1 sample per column", 1},
    };
    for (const Redraw& redraw : redraws)
        time_redraws(store, redraw, 41);
    std::printf("  blocks read again: %lld\n", static_cast<long long>(store.blocks_read_again()));
}

}  // namespace

int main(int argc, char** argv)
{
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/zv-long-capture.sr");
    if (!QFileInfo::exists(path)) {
        const double start = bench_support::wall_seconds();
        bench_support::make_mixed_session(path);
        std::printf("made %s in %.1f s\n", qPrintable(path), bench_support::wall_seconds() - start);
    }
    std::printf("%s: %lld bytes, %lld samples at 1 MHz\n", qPrintable(path), static_cast<long long>(QFileInfo(path).size()),
                static_cast<long long>(sample_count));
    build_and_redraw(path, LongCaptureStore::default_detail_budget);
    build_and_redraw(path, std::size_t(1) << 20);
    return 0;
}
