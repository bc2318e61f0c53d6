// Writes the bursts the on-screen benchmark shows as signal files: 400000
// samples toggling on every sample, all low, and a mix of everyday signals.
// A signal file always holds 512000 values; those after the burst are 0.
//   make_screen_bursts FOLDER  ->  FOLDER/toggling.sgf, all_low.sgf, mix.sgf
#include "tests/display/bursts.h"

#include "files/signal_file.h"
#include "platform/failure.h"

#include <cstdio>
#include <vector>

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
        const QString path = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/') + QLatin1String(output.file);
        try {
            save_signal_file(samples, path, 65536);
        } catch (const Failure& failure) {
            std::fprintf(stderr, "make_screen_bursts: %s: %s\n", qPrintable(path), failure.what());
            return 1;
        }
    }
    return 0;
}
