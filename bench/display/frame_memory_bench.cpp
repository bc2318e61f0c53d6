// Decoded frames of a busy long capture in memory: a 115,200-baud UART line
// sending frame after frame for ten minutes (by default), sampled at 1 MHz
// and made here block by block, decoded as the long-capture window decodes a
// file (StreamDecoding) into its frame index, then placed on the lanes as the
// window draws them (LaneFrames). Beside it the way frames were kept before:
// each whole Frame with its decoder in one vector, stably sorted. Each in a
// child process of its own: frames, time, resident memory kept and at the
// peak, above what the process held before, in all and per frame; the
// table's search through all rows, and the frames painted over 1,280
// columns at zooms from the whole capture to 32 columns a sample.
//
//   bench_frame_memory [SECONDS]
#include "bench/support/clocks.h"
#include "bench/support/process_memory.h"
#include "decode/frame_search.h"
#include "decode/samples_decoding.h"
#include "display/frame_boxes.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double rate_hz = 1e6;
constexpr double baud = 115200;


// Frame after frame on lane 0 (start bit, eight random data bits, stop
// bit), bit edges at whole samples of a bit's 8.68; blocks of 1 Mi samples.
class BusyUart {
public:
    explicit BusyUart(std::int64_t samples) : samples_(samples) {}
    template <typename Feed>
    void each_block(Feed feed)
    {
        std::vector<std::uint8_t> block(1 << 20);
        for (std::int64_t done = 0; done < samples_;) {
            const std::int64_t n = std::min<std::int64_t>(std::int64_t(block.size()), samples_ - done);
            for (std::int64_t i = 0; i < n; ++i)
                block[std::size_t(i)] = level(done + i);
            feed(block.data(), n);
            done += n;
        }
    }

private:
    std::uint8_t level(std::int64_t sample)
    {
        const auto bit = std::int64_t(double(sample) * baud / rate_hz);
        const std::int64_t frame = bit / 10;
        if (frame != frame_) {
            frame_ = frame;
            byte_ = random_() & 0xFF;
        }
        const int place = int(bit % 10);
        return place == 0 ? 0 : place == 9 ? 1 : std::uint8_t((byte_ >> (place - 1)) & 1);
    }

    std::int64_t samples_;
    std::mt19937 random_{11};
    std::int64_t frame_ = -1;
    unsigned byte_ = 0;
};

decode::DecoderChoice uart_choice()
{
    return decode::parse_decoder_choice(QStringLiteral("uart:rx=1:baudrate=115200"), {}, rate_hz);
}

struct Memory {
    double before = 0;
    void start()
    {
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak from here
        before = bench_support::resident_mib();
    }
    void print(const char* what, std::size_t frames) const
    {
        const double kept = bench_support::resident_mib() - before;
        const double peak = bench_support::peak_mib() - before;
        std::printf("  %-34s kept %8.1f MiB (%6.1f B a frame), peak %8.1f MiB (%6.1f B a frame)\n", what, kept,
                    kept * 1048576 / double(frames), peak, peak * 1048576 / double(frames));
    }
};

// The frames painted as the window paints them over its lanes, at random
// places: the median and the slowest of 41, in milliseconds.
void time_painting(const decode::SamplesDecoding& decoded, const LaneFrames& lanes, std::int64_t samples)
{
    constexpr int width = 1280;
    QImage image(width, 8 * 30, QImage::Format_RGB32);
    FramePainter painter_of_frames;
    FrameGeometry geometry;
    geometry.width = width;
    for (int c = 0; c < 8; ++c) {
        geometry.lane_top[std::size_t(c)] = 30 * c;
        geometry.lane_height[std::size_t(c)] = 30;
    }
    std::mt19937_64 random(5);
    for (const double per_column : {double(samples) / width, 10000.0, 100.0, 1.0, 1.0 / 32}) {
        geometry.samples_per_pixel = per_column;
        std::vector<double> times;
        for (int run = 0; run < 41; ++run) {
            const double span = per_column * width;
            geometry.first_sample = span >= double(samples) ? 0 : double(random() % std::uint64_t(double(samples) - span));
            image.fill(Qt::white);
            QPainter painter(&image);
            const double start = bench_support::wall_seconds();
            painter_of_frames.paint(painter, lanes, decoded.frames, geometry, decode::ValueBase::Hex);
            times.push_back((bench_support::wall_seconds() - start) * 1e3);
        }
        std::sort(times.begin(), times.end());
        std::printf("  frames painted, %12.3f samples a column: median %6.3f ms, slowest %6.3f ms\n", per_column,
                    times[times.size() / 2], times.back());
    }
}

// The index as the window builds it, then the boxes on the lanes.
void compact(std::int64_t samples)
{
    Memory memory;
    memory.start();
    const double wall = bench_support::wall_seconds();
    decode::StreamDecoding decoding({uart_choice()}, rate_hz);
    BusyUart(samples).each_block([&](const std::uint8_t* block, std::int64_t n) { decoding.feed(block, n); });
    const decode::SamplesDecoding decoded = decoding.finish();
    const std::size_t frames = decoded.frames.size();
    std::printf("frame index (%zu bytes a row): %zu frames in %.2f s\n", decode::FrameIndex::row_bytes(), frames,
                bench_support::wall_seconds() - wall);
    memory.print("the index", frames);
    const double placing = bench_support::wall_seconds();
    const LaneFrames lanes(decoded.frames, decoded.setups);
    std::printf("  boxes on the lanes: %zu in %.2f s\n", lanes.count(0), bench_support::wall_seconds() - placing);
    memory.print("the index and the boxes", frames);
    // The table's search when nothing matches: through every row.
    for (const char* query : {"0x1FF", "Zelvorant"}) {
        const double searching = bench_support::wall_seconds();
        const bool found = decode::find_frame(decoded.frames, std::nullopt, QString::fromLatin1(query),
                                              decode::ValueBase::Hex, true).has_value();
        std::printf("  search for \"%s\" through all rows (%s): %.2f s\n", query, found ? "found" : "none",
                    bench_support::wall_seconds() - searching);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "bench_frame_memory";
    char* argv[] = {name, nullptr};
    const QGuiApplication application(argc, argv);
    time_painting(decoded, lanes, samples);
}

// As frames were kept before: whole, with their decoder, sorted at the end.
void whole(std::int64_t samples)
{
    struct Kept {
        decode::Frame frame;
        int decoder = 0;
    };
    class Keeping final : public decode::FrameSink {
    public:
        void frame(const decode::Frame& frame) override { frames.push_back({frame, 0}); }
        std::vector<Kept> frames;
    };
    Memory memory;
    memory.start();
    const double wall = bench_support::wall_seconds();
    Keeping sink;
    const std::unique_ptr<decode::Decoder> decoder = decode::make_decoder(uart_choice(), sink);
    decode::ChangeFeeder feeder;
    feeder.add(*decoder);
    BusyUart(samples).each_block([&](const std::uint8_t* block, std::int64_t n) { feeder.feed(block, n); });
    feeder.end();
    std::stable_sort(sink.frames.begin(), sink.frames.end(),
                     [](const Kept& a, const Kept& b) { return a.frame.start < b.frame.start; });
    std::printf("whole frames (%zu bytes each): %zu frames in %.2f s\n", sizeof(Kept), sink.frames.size(),
                bench_support::wall_seconds() - wall);
    memory.print("the vector", sink.frames.size());
}

void in_child(void (*run)(std::int64_t), std::int64_t samples)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        run(samples);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 600;
    const auto samples = std::int64_t(seconds * rate_hz);
    std::printf("UART at 115,200 baud, frame after frame, %.0f s at 1 MHz (%lld samples)\n", seconds,
                static_cast<long long>(samples));
    in_child(compact, samples);
    in_child(whole, samples);
    return 0;
}
