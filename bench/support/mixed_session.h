#pragma once
// The 100,000,000-sample session of mixed activity the long-capture benches
// read (quiet lanes, a 100 kHz clock, two UART lines at 115,200 baud with
// traffic and pauses, a short pulse every second), written by our own
// writer at 1 MHz.
#include "files/sample_stream_file.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace bench_support {

inline constexpr std::int64_t sample_count = 100000000;
inline constexpr double rate_hz = 1e6;

namespace mixed {

// A UART line: idle high, frames of 10 bits of ~8.68 samples in bursts.
class UartLine {
public:
    UartLine(unsigned seed, int busy_per_mille) : random_(seed), busy_(busy_per_mille) {}
    bool next()
    {
        if (bit_samples_left_ == 0) {
            if (bit_ == 10) {
                bit_ = -1;
                // between bursts of frames: an idle stretch
                idle_ = int(random_() % 1000) < busy_ ? 0 : int(random_() % 200000);
                byte_ = random_() & 0xff;
            }
            if (idle_ > 0) {
                --idle_;
                return true;
            }
            ++bit_;
            bit_samples_left_ = (bit_ * 1000000 / 115200) - ((bit_ - 1) * 1000000 / 115200);
            level_ = bit_ == 0 ? false : bit_ == 9 ? true : bool((byte_ >> (bit_ - 1)) & 1u);
        }
        --bit_samples_left_;
        return level_;
    }

private:
    std::mt19937 random_;
    int busy_;
    int bit_ = 10;
    int bit_samples_left_ = 0;
    int idle_ = 0;
    unsigned byte_ = 0;
    bool level_ = true;
};

}  // namespace mixed

inline void make_mixed_session(const QString& path)
{
    SampleStreamFile file(path, InterchangeFormat::Sigrok,
                          {"ruhig", "selten", "takt", "uart_tx", "uart_rx", "ruhig2", "ruhig3", "puls"}, rate_hz);
    mixed::UartLine tx(1, 990);
    mixed::UartLine rx(2, 900);
    std::vector<std::uint8_t> block(1 << 20);
    for (std::int64_t done = 0; done < sample_count;) {
        const std::int64_t n = std::min<std::int64_t>(std::int64_t(block.size()), sample_count - done);
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int64_t p = done + i;
            unsigned s = 0;
            s |= unsigned((p / 10000000) & 1) << 1;  // a change every 10 s
            s |= unsigned((p / 5) & 1) << 2;          // 100 kHz clock
            s |= unsigned(tx.next()) << 3;
            s |= unsigned(rx.next()) << 4;
            s |= unsigned(p % 1000000 < 10) << 7;     // a short pulse every second
            block[std::size_t(i)] = std::uint8_t(s);
        }
        file.append(block.data(), n);
        done += n;
    }
    file.finish();
}

}  // namespace bench_support
