#pragma once
// Per-channel lists of level changes, rebuilt from the burst after it changed.
// Slot 0 is unused: slots 1..count hold the records, the last one closing the
// list at the burst's last sample.
#include <cstdint>

inline constexpr int channel_count = 8;
inline constexpr int edge_list_capacity = 500000;

#pragma pack(push, 1)
struct EdgeRecord {
    std::uint8_t Level;      // level that begins at Position
    std::int32_t Position;   // 1-based sample position
};
#pragma pack(pop)
static_assert(sizeof(EdgeRecord) == 5);

using EdgeList = EdgeRecord[edge_list_capacity + 1];

// A channel's level at every position 0..n of the burst its list was built
// from, one bit each (bit p % 64 of word p / 64; position 0 is low). With it
// the lanes find what a pixel column shows at a cost that does not grow with
// the number of edges.
using LevelPlane = std::uint64_t[edge_list_capacity / 64 + 1];

// Rebuilds the eight lists (and, when given, their level planes) from
// samples[1..sample_count]. A channel is low before sample 1; every list ends
// with a record at sample_count.
void build_edge_lists(const std::uint8_t* samples, std::int32_t sample_count, EdgeList* lists,
                      std::int32_t* counts, LevelPlane* planes = nullptr);
