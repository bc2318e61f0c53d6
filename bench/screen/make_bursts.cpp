// Writes the bursts the on-screen benchmark shows as signal files: 400000
// samples toggling on every sample, all low, a mix of everyday signals, and
// 9,999 UART frames back to back on channel 1 (4 samples a bit, so
// 68,181.75 baud at the analyser's rate) for the window's decoder.
// A signal file always holds 512000 values; those after the burst are 0.
//   make_screen_bursts FOLDER  ->  FOLDER/toggling.sgf, all_low.sgf, mix.sgf, uart.sgf
#include "tests/display/bursts.h"

#include "files/signal_file.h"
#include "platform/failure.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Start bit, eight data bits (least significant first), stop bit.
void fill_uart(std::uint8_t* samples, int burst_samples)
{
    constexpr int samples_per_bit = 4;
    constexpr int frame_samples = 10 * samples_per_bit;
    // The line idles high for a frame's time first, so the first start bit
    // is an edge.
    std::fill(samples + 1, samples + 1 + frame_samples, std::uint8_t(1));
    for (int frame = 0; (frame + 2) * frame_samples <= burst_samples; ++frame) {
        const int byte = 0x20 + frame % 95;
        for (int bit = 0; bit < 10; ++bit) {
            const bool level = bit == 0 ? false : bit == 9 ? true : ((byte >> (bit - 1)) & 1);
            for (int s = 0; s < samples_per_bit; ++s)
                samples[1 + (frame + 1) * frame_samples + bit * samples_per_bit + s] = level ? 1 : 0;
        }
    }
}

void save(const std::vector<std::uint8_t>& samples, const QString& path)
{
    try {
        save_signal_file(samples, path, 65536);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "make_screen_bursts: %s: %s\n", qPrintable(path), failure.what());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_screen_bursts FOLDER\n");
        return 2;
    }
    const int burst_samples = 400000;
    const struct {
        Burst burst;
        const char* file;
    } outputs[] = {{Burst::Toggling, "toggling.sgf"}, {Burst::AllLow, "all_low.sgf"}, {Burst::Mix, "mix.sgf"}};
    std::vector<std::uint8_t> samples(sample_buffer_size);
    for (const auto& output : outputs) {
        bursts::fill(output.burst, samples.data());
        std::fill(samples.begin() + burst_samples + 1, samples.end(), std::uint8_t(0));
        save(samples, QString::fromLocal8Bit(argv[1]) + QLatin1Char('/') + QLatin1String(output.file));
    }
    std::fill(samples.begin(), samples.end(), std::uint8_t(0));
    fill_uart(samples.data(), burst_samples);
    save(samples, QString::fromLocal8Bit(argv[1]) + QStringLiteral("/uart.sgf"));
    return 0;
}

