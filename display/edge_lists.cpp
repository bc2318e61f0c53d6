#include "display/edge_lists.h"

#include <algorithm>
#include <cstring>

namespace {

// One pass per channel, branch-free: the record is always written into the
// next free slot and kept only when the level changed. Bursts with many
// edges then cost no more than flat ones, and slots past the count are free
// to be overwritten.
void build_channel(const std::uint8_t* samples, std::int32_t n, int channel, EdgeRecord* list,
                   std::int32_t& count)
{
    std::int32_t used = 0;
    std::uint8_t previous = 0;
    for (std::int32_t s = 1; s <= n; ++s) {
        const std::uint8_t level = (samples[s] >> channel) & 1u;
        EdgeRecord& slot = list[used + 1];
        slot.Level = level;
        slot.Position = s;
        used += level ^ previous;
        previous = level;
    }
    if (used == 0 || list[used].Position != n) {
        ++used;
        list[used].Position = n;
    }
    count = used;
}

// Bit c of eight samples as eight bits, the first sample lowest.
std::uint64_t channel_bits(std::uint64_t eight_samples, int channel)
{
    return (((eight_samples >> channel) & 0x0101010101010101u) * 0x0102040810204080u) >> 56;
}

// The eight planes of positions 0..n, 64 samples at a time; the last word is
// filled sample by sample, so nothing past samples[n] is read.
void build_level_planes(const std::uint8_t* samples, std::int32_t n, LevelPlane* planes)
{
    if (n < 0)
        return;
    const std::int32_t whole_words = (n + 1) / 64;
    for (std::int32_t w = 0; w < whole_words; ++w) {
        std::uint64_t words[channel_count] = {};
        for (int group = 0; group < 8; ++group) {
            std::uint64_t eight = 0;
            std::memcpy(&eight, samples + 64 * w + 8 * group, sizeof eight);
            for (int c = 0; c < channel_count; ++c)
                words[c] |= channel_bits(eight, c) << (8 * group);
        }
        for (int c = 0; c < channel_count; ++c)
            planes[c][w] = words[c];
    }
    if (64 * whole_words <= n) {
        for (int c = 0; c < channel_count; ++c) {
            std::uint64_t word = 0;
            for (std::int32_t p = 64 * whole_words; p <= n; ++p)
                word |= std::uint64_t((samples[p] >> c) & 1u) << (p & 63);
            planes[c][whole_words] = word;
        }
    }
    for (int c = 0; c < channel_count; ++c)
        planes[c][0] &= ~std::uint64_t(1);  // low before sample 1
}

}  // namespace

void build_edge_lists(const std::uint8_t* samples, std::int32_t sample_count, EdgeList* lists,
                      std::int32_t* counts, LevelPlane* planes)
{
    const std::int32_t n = std::min(sample_count, edge_list_capacity);
    for (int c = 0; c < channel_count; ++c)
        build_channel(samples, n, c, lists[c], counts[c]);
    if (planes)
        build_level_planes(samples, n, planes);
}
