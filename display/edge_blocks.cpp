/*
 * Finds level changes in a block of byte samples, where each bit of a byte is one lane, and
 * answers searches over one lane's changes. scan_edge_block pads a short block and has find_edges
 * fill each lane's edge bitmap, where bit i is set when sample i differs from the sample before it
 * and the first sample is compared with `before`. From those bitmaps it derives each lane's edge
 * count, its first and last edge, and, per 256-sample part, the level at the part's start and
 * whether the part has edges. BlockEdges keeps one lane's result either as sorted offsets or, from
 * most_offsets edges up, as the bitmap, and its three searches work on whichever it holds.
 */
#include "display/edge_blocks.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// The edges of the lanes that change in a block of 4096 samples, into
// lanes[c].edges (which hold zeros); returns the lanes that change (bit c).
// A sample's change is its byte XOR the byte before; one instruction
// gathers the top bit of sixteen bytes, so a lane's edges come from its bit
// shifted to the top, for the changing lanes only (quiet lanes cost nothing).
unsigned find_edges(const std::uint8_t* samples, std::uint8_t before, std::array<LaneScan, 8>& lanes)
{
    constexpr int vectors = edge_block_samples / 16;
    alignas(16) __m128i changes[vectors];
    __m128i previous = _mm_cvtsi32_si128(int(unsigned(before) << 24));  // `before` in byte 15 after the shift below
    previous = _mm_slli_si128(previous, 12);
    __m128i any = _mm_setzero_si128();
    for (int k = 0; k < vectors; ++k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 16 * k));
        // Each byte is paired with the one before it: the bytes move up one position and byte 0
        // takes the previous vector's byte 15, so the XOR sets exactly the lanes that changed at
        // each sample.
        const __m128i shifted = _mm_or_si128(_mm_slli_si128(bytes, 1), _mm_srli_si128(previous, 15));
        changes[k] = _mm_xor_si128(bytes, shifted);
        // `any` gathers every changed bit in the block; a lane whose bit is clear in all sixteen
        // bytes is skipped below.
        any = _mm_or_si128(any, changes[k]);
        previous = bytes;
    }
    alignas(16) std::uint8_t any_bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(any_bytes), any);
    unsigned changing = 0;
    for (const std::uint8_t byte : any_bytes)
        changing |= byte;
    for (int c = 0; c < 8; ++c) {
        if (!((changing >> c) & 1u))
            continue;
        // Shifting each 64-bit half left by 7 - c moves lane c's bit to bit 7 of its own byte,
        // which is the only bit movemask reads.
        const __m128i to_top = _mm_cvtsi32_si128(7 - c);
        std::uint64_t* edges = lanes[std::size_t(c)].edges.data();
        for (int word = 0; word < edge_block_words; ++word) {
            const __m128i* four = changes + 4 * word;
            // Four vectors cover 64 samples with 16 mask bits each, so bit i of word w is sample
            // 64w + i; sample 70, for example, is word 1, bit 6.
            edges[word] = std::uint64_t(unsigned(_mm_movemask_epi8(_mm_sll_epi64(four[0], to_top))))
                          | std::uint64_t(unsigned(_mm_movemask_epi8(_mm_sll_epi64(four[1], to_top)))) << 16
                          | std::uint64_t(unsigned(_mm_movemask_epi8(_mm_sll_epi64(four[2], to_top)))) << 32
                          | std::uint64_t(unsigned(_mm_movemask_epi8(_mm_sll_epi64(four[3], to_top)))) << 48;
        }
    }
    return changing;
}
#else
// The 8 x 8 bit matrix transposed: byte i bit j goes to byte j bit i. With
// the samples as bytes (bit = lane) this gives each lane's 8 levels as a byte.
std::uint64_t transpose8(std::uint64_t x)
{
    x = (x & 0xAA55AA55AA55AA55ull) | ((x & 0x00AA00AA00AA00AAull) << 7) | ((x >> 7) & 0x00AA00AA00AA00AAull);
    x = (x & 0xCCCC3333CCCC3333ull) | ((x & 0x0000CCCC0000CCCCull) << 14) | ((x >> 14) & 0x0000CCCC0000CCCCull);
    x = (x & 0xF0F0F0F00F0F0F0Full) | ((x & 0x00000000F0F0F0F0ull) << 28) | ((x >> 28) & 0x00000000F0F0F0F0ull);
    return x;
}

std::uint64_t repeated(std::uint8_t byte)
{
    // The product repeats the byte in all eight bytes, matching a word of eight samples that all
    // equal it.
    return 0x0101010101010101ull * byte;
}

unsigned find_edges(const std::uint8_t* samples, std::uint8_t before, std::array<LaneScan, 8>& lanes)
{
    unsigned changing = 0;
    std::uint8_t previous = before;
    for (int group = 0; group < edge_block_words; ++group) {
        const std::uint8_t* at = samples + group * 64;
        std::uint64_t words[8];
        std::memcpy(words, at, sizeof words);
        const std::uint64_t same = repeated(previous);
        // The edge words of a quiet group stay at the zeros the caller filled in.
        if (std::all_of(words, words + 8, [same](std::uint64_t w) { return w == same; }))
            continue;  // quiet: no lane changes within these 64 samples
        std::uint64_t levels[8] = {};
        // Byte c of the transposed word holds lane c for samples 8w to 8w + 7; placed at bit 8w,
        // it makes bit i of levels[c] the level at sample i.
        for (int w = 0; w < 8; ++w) {
            const std::uint64_t t = transpose8(words[w]);
            for (int c = 0; c < 8; ++c)
                levels[c] |= ((t >> (8 * c)) & 0xffu) << (8 * w);
        }
        for (int c = 0; c < 8; ++c) {
            const std::uint64_t before_bit = (previous >> c) & 1u;
            // Shifting up one and putting the level before the group into bit 0 makes bit i
            // compare sample i with sample i - 1.
            const std::uint64_t edges = levels[c] ^ ((levels[c] << 1) | before_bit);
            lanes[std::size_t(c)].edges[std::size_t(group)] = edges;
            changing |= unsigned(edges != 0) << c;
        }
        // Skipped quiet groups leave previous as it is, which is correct because all their samples
        // equal it.
        previous = at[63];
    }
    return changing;
}
#endif

}  // namespace

// Counting edges is most of a busy block's scan: where the processor has an
// instruction for it, a copy of the scan uses it.
#if defined(__x86_64__) && defined(__ELF__)
__attribute__((target_clones("popcnt", "default")))
#endif
void scan_edge_block(const std::uint8_t* samples, int count, std::uint8_t before, std::array<LaneScan, 8>& lanes)
{
    // A short last block is padded with its last sample: no edges there.
    std::array<std::uint8_t, edge_block_samples> padded;
    // count must be at least 1, because the padding reads samples[count - 1].
    if (count < edge_block_samples) {
        std::memcpy(padded.data(), samples, std::size_t(count));
        std::memset(padded.data() + count, samples[count - 1], std::size_t(edge_block_samples - count));
        samples = padded.data();
    }
    // Cleared first because find_edges writes only changing lanes (SSE2) or non-quiet groups
    // (portable).
    for (LaneScan& lane : lanes)
        lane.edges.fill(0);
    const unsigned changing = find_edges(samples, before, lanes);
    for (int c = 0; c < 8; ++c) {
        LaneScan& lane = lanes[std::size_t(c)];
        bool level = (before >> c) & 1u;
        lane.busy_parts = 0;
        lane.part_levels = 0;
        // A lane without edges keeps `before`'s level in every part; first and last are not set
        // and mean nothing when count is 0.
        if (!((changing >> c) & 1u)) {
            lane.count = 0;
            lane.part_levels = level ? 0xffffu : 0u;
            continue;
        }
        // Each part's bit in part_levels is its starting level, and the parity of its edges flips
        // the level for the next part. Starting at 0, a part with 3 edges makes the next part
        // start at 1.
        for (int part = 0; part < edge_block_parts; ++part) {
            const std::uint64_t* words = lane.edges.data() + part * 4;
            const int edges = std::popcount(words[0]) + std::popcount(words[1]) + std::popcount(words[2]) + std::popcount(words[3]);
            lane.part_levels |= std::uint16_t(unsigned(level) << part);
            lane.busy_parts |= std::uint16_t(unsigned(edges > 0) << part);
            level ^= edges & 1;
        }
        lane.count = 0;
        int first_word = -1;
        int last_word = -1;
        for (int w = 0; w < edge_block_words; ++w) {
            if (const std::uint64_t e = lane.edges[std::size_t(w)]) {
                lane.count += std::popcount(e);
                if (first_word < 0)
                    first_word = w;
                last_word = w;
            }
        }
        if (lane.count > 0) {
            // Word 2 with its lowest set bit 5 gives first = 133; last uses the highest set bit in
            // the same way.
            lane.first = first_word * 64 + std::countr_zero(lane.edges[std::size_t(first_word)]);
            lane.last = last_word * 64 + 63 - std::countl_zero(lane.edges[std::size_t(last_word)]);
        }
    }
}

BlockEdges::BlockEdges(const LaneScan& scan)
{
    // Busy blocks keep the bitmap; the others list offsets in ascending order, because words and
    // bits are visited low to high, which the binary searches below need.
    if (scan.count >= most_offsets) {
        bits_.assign(scan.edges.begin(), scan.edges.end());
        return;
    }
    offsets_.reserve(std::size_t(scan.count));
    for (int w = 0; w < edge_block_words; ++w) {
        // e &= e - 1 clears the lowest set bit, so each edge is visited once.
        for (std::uint64_t e = scan.edges[std::size_t(w)]; e; e &= e - 1)
            offsets_.push_back(std::uint16_t(w * 64 + std::countr_zero(e)));
    }
}

// Counts the edges at offsets strictly below `offset`. Offset 70 counts all of word 0 and bits 0
// to 5 of word 1; offsets outside the block are clamped.
int BlockEdges::count_below(int offset) const
{
    if (bits_.empty())
        return int(std::lower_bound(offsets_.cbegin(), offsets_.cend(), offset) - offsets_.cbegin());
    offset = std::clamp(offset, 0, edge_block_samples);
    int count = 0;
    const int whole = offset / 64;
    for (int w = 0; w < whole; ++w)
        count += std::popcount(bits_[std::size_t(w)]);
    if (offset % 64)
        count += std::popcount(bits_[std::size_t(whole)] & ((std::uint64_t(1) << (offset % 64)) - 1));
    return count;
}

// Returns the first edge at or after `offset`, or edge_block_samples when there is none.
int BlockEdges::next_from(int offset) const
{
    if (bits_.empty()) {
        const auto found = std::lower_bound(offsets_.cbegin(), offsets_.cend(), offset);
        return found == offsets_.cend() ? edge_block_samples : *found;
    }
    if (offset >= edge_block_samples)
        return edge_block_samples;
    offset = std::max(offset, 0);
    int w = offset / 64;
    // The mask keeps bits at offset % 64 and above, so edges before the offset within the word are
    // ignored.
    std::uint64_t e = bits_[std::size_t(w)] & (~std::uint64_t(0) << (offset % 64));
    while (e == 0) {
        if (++w == edge_block_words)
            return edge_block_samples;
        e = bits_[std::size_t(w)];
    }
    return w * 64 + std::countr_zero(e);
}

// Returns the last edge at or before `offset`, or -1 when there is none.
int BlockEdges::last_up_to(int offset) const
{
    if (bits_.empty()) {
        const auto after = std::upper_bound(offsets_.cbegin(), offsets_.cend(), offset);
        return after == offsets_.cbegin() ? -1 : *(after - 1);
    }
    if (offset < 0)
        return -1;
    offset = std::min(offset, edge_block_samples - 1);
    int w = offset / 64;
    // The mask keeps bits 0 to offset % 64; for offset 70 the shift is 57, which keeps bits 0 to 6
    // of word 1.
    std::uint64_t e = bits_[std::size_t(w)] & (~std::uint64_t(0) >> (63 - offset % 64));
    while (e == 0) {
        if (--w < 0)
            return -1;
        e = bits_[std::size_t(w)];
    }
    return w * 64 + 63 - std::countl_zero(e);
}
