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

// Rebuilds the eight lists from samples[1..sample_count]. A channel is low
// before sample 1; every list ends with a record at sample_count.
void build_edge_lists(const std::uint8_t* samples, std::int32_t sample_count, EdgeList* lists,
                      std::int32_t* counts);
