#pragma once
// The edges of a long capture in blocks of 4096 samples, one lane at a
// time: what one scan of a block finds (an edge bitmap per lane, the count,
// the first and last edge), and the block's edges kept for the queries that
// the counts and ends cannot answer. An edge at sample p means the lane's
// level at p differs from the one at p - 1; sample 0 has none.
#include <array>
#include <cstdint>
#include <vector>

inline constexpr int edge_block_shift = 12;
inline constexpr int edge_block_samples = 1 << edge_block_shift;
inline constexpr int edge_block_words = edge_block_samples / 64;
// A block's sixteen parts of 256 samples, for the summaries.
inline constexpr int edge_part_shift = 8;
inline constexpr int edge_block_parts = edge_block_samples >> edge_part_shift;

// One lane of a scanned block.
struct LaneScan {
    std::array<std::uint64_t, edge_block_words> edges;  // bit p % 64 of word p / 64: an edge at offset p
    int count = 0;
    int first = 0;  // offsets of the first and last edge (when count > 0)
    int last = 0;
    std::uint16_t busy_parts = 0;   // bit k: an edge in part k
    std::uint16_t part_levels = 0;  // bit k: the level before part k
};

// Scans count (1..4096) samples that follow the sample `before` (for the
// capture's first block: its own first sample). Lanes without a change get
// count 0 and no bits; part_levels holds the level before the block in every
// bit then.
void scan_edge_block(const std::uint8_t* samples, int count, std::uint8_t before, std::array<LaneScan, 8>& lanes);

// The edges of one lane of one block, as offsets (a few) or a bitmap (many):
// at most 512 bytes, one bit per sample.
class BlockEdges {
public:
    BlockEdges() = default;
    explicit BlockEdges(const LaneScan& scan);

    // How many edges lie at offsets below `offset`.
    int count_below(int offset) const;
    // The first edge at offset or after it; edge_block_samples when none.
    int next_from(int offset) const;
    // The last edge at offset or before it; -1 when none.
    int last_up_to(int offset) const;
    std::size_t bytes() const { return offsets_.capacity() * sizeof(std::uint16_t) + bits_.capacity() * sizeof(std::uint64_t); }

    // Fewer edges than this are kept as offsets.
    static constexpr int most_offsets = 256;

private:
    std::vector<std::uint16_t> offsets_;
    std::vector<std::uint64_t> bits_;  // edge_block_words words, or empty
};
