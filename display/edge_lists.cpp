#include "display/edge_lists.h"

#include <algorithm>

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

}  // namespace

void build_edge_lists(const std::uint8_t* samples, std::int32_t sample_count, EdgeList* lists,
                      std::int32_t* counts)
{
    const std::int32_t n = std::min(sample_count, edge_list_capacity);
    for (int c = 0; c < channel_count; ++c)
        build_channel(samples, n, c, lists[c], counts[c]);
}
