/*
 * Keeps a long capture as per-block, per-lane summaries under a pyramid of edge counts, built as
 * samples arrive through append, finish, add_block and commit_block. Alongside them it keeps a
 * budgeted cache of full edge lists (Detail slots in a most-recently-used list) for blocks where
 * some lane has more than two edges. Queries answer from the summaries and the pyramid where they
 * can. Otherwise they call edges_of, which scans dropped blocks from the source again and checks
 * them against their summaries. The public queries and commit_block take mutex_; append and
 * add_block fill pending_, before_ and blocks_added_ without it.
 */
#include "display/long_capture_store.h"

#include "platform/failure.h"

#include <algorithm>

namespace {

constexpr std::int64_t block_mask = edge_block_samples - 1;
// The most blocks one read of the source brings back at once.
constexpr std::int64_t most_blocks_read_again = 64;

// Blocks where some lane has more edges get a Detail (needs_detail); with at most two, a lane's
// first and last are all its edges.
constexpr int most_summarised = 2;  // edges a block's summary answers every query for

// The parts [from, to) of a block as bits.
unsigned parts_mask(int from, int to)
{
    // Example: from 2, to 5 gives 0b11100, that is parts 2, 3 and 4; to must stay below 32.
    return ((1u << to) - 1) & ~((1u << from) - 1);
}

std::int64_t block_of(std::int64_t sample)
{
    return sample >> edge_block_shift;
}
int offset_in_block(std::int64_t sample)
{
    return int(sample & block_mask);
}

}  // namespace

// One lane of one block: the edge count, the first and last edge, and the
// level before the block (for the first block: that of sample 0).
struct LongCaptureStore::Summary {
    std::uint16_t count_level = 0;  // bits 0..13: the count; bit 15: the level before
    // Offsets in the block of the first and last edge, equal for a single edge; they mean
    // something only while count() > 0, which is why read_blocks_again compares them only then.
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    std::uint16_t busy_parts = 0;   // as in LaneScan
    // One bit per part of the block; level() returns it for a part that busy_parts marks quiet.
    std::uint16_t part_levels = 0;

    int count() const { return count_level & 0x3fff; }
    bool level_before() const { return count_level >> 15; }
};

// The blocks' edges of one block, all eight lanes, in the list of slots
// used most recently first.
struct LongCaptureStore::Detail {
    std::int64_t block = 0;
    // Only lanes whose scan had more than most_summarised edges are filled; each caller of
    // edges_of checks that count first.
    std::array<BlockEdges, 8> lanes;
    std::size_t bytes = 0;
    // Neighbours in the recency list as indices into slots_, -1 past either end; a new Detail has
    // both at -1 and is not yet linked.
    std::int32_t newer = -1;
    std::int32_t older = -1;
};

// A lane's block summaries under a pyramid of edge counts: level j holds
// the count of each run of 2^j blocks (level 0: the summaries' own).
class LongCaptureStore::Lane {
public:
    std::vector<Summary> blocks;

    // Adds the block's count to its ancestor block >> j at each level j while 2^(j-1) is below the
    // block count; a new top level starts from node 0 of the level below. Example: adding block 2
    // creates level 1 node 1 = c2, then creates level 2 as c0 + c1 and adds c2.
    void add(const Summary& summary)
    {
        const std::int64_t block = std::int64_t(blocks.size());
        blocks.push_back(summary);
        for (int j = 1; (std::int64_t(1) << (j - 1)) < std::int64_t(blocks.size()); ++j) {
            if (int(levels_.size()) < j)  // a level above all so far begins with all so far
                levels_.emplace_back(1, std::uint32_t(count_at(j - 1, 0)));
            std::vector<std::uint32_t>& level = levels_[std::size_t(j - 1)];
            const std::size_t node = std::size_t(block >> j);
            if (level.size() <= node)
                level.resize(node + 1, 0);
            level[node] += std::uint32_t(summary.count());
        }
    }

    std::int64_t nodes(int j) const
    {
        return j == 0 ? std::int64_t(blocks.size()) : std::int64_t(levels_[std::size_t(j - 1)].size());
    }
    // After add, node 0 of the top level covers every block.
    int top() const { return int(levels_.size()); }
    std::uint64_t count_at(int j, std::int64_t node) const
    {
        return j == 0 ? std::uint64_t(blocks[std::size_t(node)].count()) : levels_[std::size_t(j - 1)][std::size_t(node)];
    }

    // The edges in blocks [from, to).
    std::uint64_t count_blocks(std::int64_t from, std::int64_t to) const
    {
        std::uint64_t sum = 0;
        for (int j = 0; from < to; ++j, from >>= 1, to >>= 1) {
            if (from & 1)
                sum += count_at(j, from++);
            if (to & 1)
                sum += count_at(j, --to);
        }
        return sum;
    }

    // The first block at `from` or after it with an edge; -1 when none.
    std::int64_t next_busy(std::int64_t from) const
    {
        int j = 0;
        std::int64_t node = from;
        for (;;) {
            if (node >= nodes(j))
                return -1;
            if (count_at(j, node) > 0)
                break;
            ++node;
            // A left child's parent lies wholly after what was looked at.
            while ((node & 1) == 0 && j < top()) {
                node >>= 1;
                ++j;
            }
        }
        for (; j > 0; --j) {
            node *= 2;
            if (count_at(j - 1, node) == 0)
                ++node;
        }
        return node;
    }

    // The last block at `from` or before it with an edge; -1 when none.
    std::int64_t previous_busy(std::int64_t from) const
    {
        int j = 0;
        std::int64_t node = from;
        for (;;) {
            if (node < 0)
                return -1;
            if (count_at(j, node) > 0)
                break;
            --node;
            while (node >= 0 && (node & 1) == 1 && j < top()) {
                node >>= 1;
                ++j;
            }
        }
        for (; j > 0; --j) {
            node = node * 2 + 1;
            if (node >= nodes(j - 1) || count_at(j - 1, node) == 0)
                --node;
        }
        return node;
    }

    std::size_t bytes() const
    {
        std::size_t total = blocks.capacity() * sizeof(Summary);
        for (const auto& level : levels_)
            total += level.capacity() * sizeof(std::uint32_t);
        return total;
    }

private:
    std::vector<std::vector<std::uint32_t>> levels_;
};

LongCaptureStore::LongCaptureStore(std::unique_ptr<SampleSource> source, std::size_t detail_budget)
    : source_(std::move(source)), budget_(detail_budget), lanes_(8)
{
    pending_.reserve(edge_block_samples);
}

LongCaptureStore::~LongCaptureStore() = default;

void LongCaptureStore::describe(const QStringList& names, double rate_hz)
{
    const std::lock_guard lock(mutex_);
    names_ = names;
    rate_hz_ = rate_hz;
}

// Whole blocks go straight to add_block while nothing is pending; the rest collects in pending_.
// Example: with nothing pending, 2.5 blocks' worth become two blocks at once, and half a block
// waits for the next call or finish().
void LongCaptureStore::append(const std::uint8_t* samples, std::int64_t count)
{
    while (count > 0) {
        if (pending_.empty() && count >= edge_block_samples) {
            add_block(samples, edge_block_samples);  // straight from the caller's samples
            samples += edge_block_samples;
            count -= edge_block_samples;
            continue;
        }
        const std::int64_t taken = std::min<std::int64_t>(count, edge_block_samples - std::int64_t(pending_.size()));
        pending_.insert(pending_.end(), samples, samples + taken);
        samples += taken;
        count -= taken;
        if (pending_.size() == std::size_t(edge_block_samples)) {
            add_block(pending_.data(), edge_block_samples);
            pending_.clear();
        }
    }
}

void LongCaptureStore::finish()
{
    if (!pending_.empty()) {
        add_block(pending_.data(), int(pending_.size()));
        pending_.clear();
    }
    const std::lock_guard lock(mutex_);
    finished_ = true;
}

// Scans without the lock and commits under it. count must be at least 1, as the last sample
// becomes before_, the level byte the next block's scan starts from.
void LongCaptureStore::add_block(const std::uint8_t* samples, int count)
{
    // Sample 0 has no edge: the first block starts from its own level.
    const std::uint8_t before = blocks_added_ == 0 ? samples[0] : before_;
    std::array<LaneScan, 8> scan;
    scan_edge_block(samples, count, before, scan);
    before_ = samples[count - 1];
    ++blocks_added_;
    commit_block(scan, count, before);
}

// The new block's index is the number of summaries held, and bit c of before becomes lane c's
// level before. keep is the block itself, so the budget never drops the edges just kept.
void LongCaptureStore::commit_block(const std::array<LaneScan, 8>& scan, int count, std::uint8_t before)
{
    const std::lock_guard lock(mutex_);
    const std::int64_t block = std::int64_t(lanes_[0].blocks.size());
    for (int c = 0; c < 8; ++c)
        lanes_[std::size_t(c)].add(summary_of(scan[std::size_t(c)], (before >> c) & 1u));
    slot_of_block_.push_back(-1);
    samples_ += count;
    if (needs_detail(block))
        keep_detail(block, scan, block);
}

LongCaptureStore::Summary LongCaptureStore::summary_of(const LaneScan& scan, unsigned level_before)
{
    Summary summary;
    summary.count_level = std::uint16_t(unsigned(scan.count) | (level_before << 15));
    summary.first = std::uint16_t(scan.first);
    summary.last = std::uint16_t(scan.last);
    summary.busy_parts = scan.busy_parts;
    summary.part_levels = scan.part_levels;
    return summary;
}

// Only blocks for which this holds ever get a Detail.
bool LongCaptureStore::needs_detail(std::int64_t block) const
{
    return std::any_of(lanes_.cbegin(), lanes_.cend(),
                       [block](const Lane& lane) { return lane.blocks[std::size_t(block)].count() > most_summarised; });
}

// Reuses a freed slot index before growing slots_, links the slot as newest, then drops old ones
// over the budget but spares block keep. read_blocks_again passes the block asked for as keep, so
// blocks read along with it may be dropped again at once under a tight budget.
void LongCaptureStore::keep_detail(std::int64_t block, const std::array<LaneScan, 8>& scan, std::int64_t keep) const
{
    auto detail = std::make_unique<Detail>();
    detail->block = block;
    detail->bytes = sizeof(Detail);
    for (int c = 0; c < 8; ++c) {
        if (scan[std::size_t(c)].count > most_summarised) {
            detail->lanes[std::size_t(c)] = BlockEdges(scan[std::size_t(c)]);
            detail->bytes += detail->lanes[std::size_t(c)].bytes();
        }
    }
    std::int32_t slot;
    if (!free_slots_.empty()) {
        slot = free_slots_.back();
        free_slots_.pop_back();
    } else {
        slot = std::int32_t(slots_.size());
        slots_.emplace_back();
    }
    detail_bytes_ += detail->bytes;
    slots_[std::size_t(slot)] = std::move(detail);
    slot_of_block_[std::size_t(block)] = slot;
    touch(slot);
    drop_until_within_budget(keep);
}

// Puts a slot first in the list of those used most recently.
void LongCaptureStore::touch(std::int32_t slot) const
{
    Detail& detail = *slots_[std::size_t(slot)];
    if (newest_ == slot)
        return;
    // A slot is linked when it has a neighbour or is oldest_; a new Detail has neither and is only
    // linked in.
    if (detail.newer >= 0 || detail.older >= 0 || oldest_ == slot) {  // in the list: take it out
        if (detail.newer >= 0)
            slots_[std::size_t(detail.newer)]->older = detail.older;
        if (detail.older >= 0)
            slots_[std::size_t(detail.older)]->newer = detail.newer;
        if (oldest_ == slot)
            oldest_ = detail.newer;
    }
    detail.older = newest_;
    detail.newer = -1;
    if (newest_ >= 0)
        slots_[std::size_t(newest_)]->newer = slot;
    newest_ = slot;
    if (oldest_ < 0)
        oldest_ = slot;
}

// Drops the edges used least recently (never those of block `keep`) while
// they pass the budget; only blocks the source can give again.
void LongCaptureStore::drop_until_within_budget(std::int64_t keep) const
{
    // Without a source nothing can be read again, so every Detail stays whatever the budget.
    if (!source_)
        return;
    for (std::int32_t slot = oldest_; slot >= 0 && detail_bytes_ > budget_;) {
        Detail& detail = *slots_[std::size_t(slot)];
        // Taken before unlinking, as the walk continues towards newer slots; keep's slot is
        // stepped over and stays in the list.
        const std::int32_t newer = detail.newer;
        if (detail.block != keep) {
            if (newer >= 0)
                slots_[std::size_t(newer)]->older = detail.older;
            else
                newest_ = detail.older;
            if (detail.older >= 0)
                slots_[std::size_t(detail.older)]->newer = newer;
            else
                oldest_ = newer;
            detail_bytes_ -= detail.bytes;
            slot_of_block_[std::size_t(detail.block)] = -1;
            slots_[std::size_t(slot)].reset();
            free_slots_.push_back(slot);
        }
        slot = newer;
    }
}

// Reads a dropped block again, together with later blocks up to last_block_wanted but at most
// blocks_per_read() in all. Example: block 10, last wanted 100, 64 per read reads 10 to 73. The
// reference returned points into a slot that a later keep_detail may drop.
const BlockEdges& LongCaptureStore::edges_of(int lane, std::int64_t block, std::int64_t last_block_wanted) const
{
    if (slot_of_block_[std::size_t(block)] < 0)
        read_blocks_again(block, std::min(std::max(block, last_block_wanted), block + blocks_per_read() - 1));
    const std::int32_t slot = slot_of_block_[std::size_t(block)];
    if (slot < 0)  // kept by read_blocks_again whatever the budget
        throw Failure(QStringLiteral("Datei \"%1\": Abschnitt %2 fehlt").arg(source_ ? source_->shown_name() : QString()).arg(block));
    touch(slot);
    return slots_[std::size_t(slot)]->lanes[std::size_t(lane)];
}

std::size_t LongCaptureStore::most_block_bytes()
{
    // One bit per sample for each of the eight lanes, that is edge_block_samples bytes, on top of
    // the Detail.
    return sizeof(Detail) + 8 * edge_block_samples / 8;
}

// The budget only grows; a negative column count counts as 0. Example: 1000 columns give 1002
// times most_block_bytes().
void LongCaptureStore::make_room_for(int columns) const
{
    const std::lock_guard lock(mutex_);
    // A column's border lies in at most one block, and one block more may
    // hold the view's end.
    budget_ = std::max(budget_, (std::size_t(std::max(columns, 0)) + 2) * most_block_bytes());
}

// As many blocks as a read brings back: at most half the budget, for the
// blocks a redraw reads again must stay until it used them.
std::int64_t LongCaptureStore::blocks_per_read() const
{
    // Example: a budget of ten blocks' bytes gives 5 per read; under two blocks' bytes gives 1,
    // and a large budget stops at 64.
    return std::clamp<std::int64_t>(std::int64_t(budget_ / (2 * most_block_bytes())), 1, most_blocks_read_again);
}

// Reads blocks from..to (those of them that need their edges and lack them,
// with what lies between) from the source again, checking each against its
// summary: a file changed since it was read gives other edges.
void LongCaptureStore::read_blocks_again(std::int64_t from, std::int64_t to) const
{
    // Only the tail is trimmed, as one contiguous range is read: blocks between that need nothing
    // are still scanned. Example: from 10 to 15 with 14 and 15 kept reads 10 to 13.
    while (to > from && (slot_of_block_[std::size_t(to)] >= 0 || !needs_detail(to)))
        --to;
    const std::int64_t first = from * edge_block_samples;
    const std::int64_t end = std::min((to + 1) * edge_block_samples, samples_);
    // The sample before the first block gives the level its first edge leaves.
    const std::int64_t read_from = from > 0 ? first - 1 : 0;
    std::vector<std::uint8_t> samples;
    samples.reserve(std::size_t(end - read_from));
    source_->read_again(read_from, end, [&samples](const std::uint8_t* part, std::int64_t count) {
        samples.insert(samples.end(), part, part + count);
    });
    const auto changed = [this] {
        return Failure(QStringLiteral("Datei \"%1\": Die Datei wurde verändert, seit sie geöffnet wurde; sie muss neu "
                                      "geöffnet werden")
                           .arg(source_->shown_name()));
    };
    if (std::int64_t(samples.size()) != end - read_from)
        throw changed();
    const std::uint8_t* at = samples.data() + (first - read_from);
    // Block 0 takes its own first sample as the level before, as add_block did.
    std::uint8_t before = from > 0 ? samples[0] : at[0];
    std::array<LaneScan, 8> scan;
    for (std::int64_t block = from; block <= to; ++block) {
        // A short last block, as finish() added it, gets its shorter count from samples_.
        const int count = int(std::min<std::int64_t>(edge_block_samples, end - block * edge_block_samples));
        scan_edge_block(at, count, before, scan);
        for (int c = 0; c < 8; ++c) {
            const Summary was = lanes_[std::size_t(c)].blocks[std::size_t(block)];
            const Summary now = summary_of(scan[std::size_t(c)], (before >> c) & 1u);
            // With equal count_level the new count is nonzero too, so first and last are compared
            // only when there are edges.
            if (was.count_level != now.count_level || was.busy_parts != now.busy_parts
                || was.part_levels != now.part_levels || (was.count() > 0 && (was.first != now.first || was.last != now.last)))
                throw changed();
        }
        // Counts every block scanned again, also those needing no edges.
        ++read_again_;
        if (slot_of_block_[std::size_t(block)] < 0 && needs_detail(block))
            keep_detail(block, scan, from);
        before = at[count - 1];
        at += count;
    }
}

// Edges at offsets [from, to) of one block. Past the first two tests, a summarised block has
// exactly two edges with the range cutting between them, so each end counts alone. Example: edges
// at 5 and 40, range [10, 50) gives 0 + 1.
std::int64_t LongCaptureStore::edges_in_block(int lane, std::int64_t block, int from, int to) const
{
    const Summary s = lanes_[std::size_t(lane)].blocks[std::size_t(block)];
    if (s.count() == 0 || s.first >= to || s.last < from)
        return 0;
    if (from <= s.first && s.last < to)
        return s.count();
    if (s.count() <= most_summarised)
        return (s.first >= from) + (s.last < to);
    const BlockEdges& edges = edges_of(lane, block, block);
    return edges.count_below(to) - edges.count_below(from);
}

// Whether [first, end), which must hold a sample, holds an edge. Across blocks it tests the first
// block's last edge, the last block's first edge, and the pyramid count between.
bool LongCaptureStore::any_edge(int lane, std::int64_t first, std::int64_t end, std::int64_t last_block_wanted) const
{
    const Lane& l = lanes_[std::size_t(lane)];
    const std::int64_t a = block_of(first);
    const std::int64_t b = block_of(end - 1);
    if (a == b) {
        const Summary s = l.blocks[std::size_t(a)];
        const int from = offset_in_block(first);
        const int to = offset_in_block(end - 1) + 1;
        if (s.count() == 0 || s.first >= to || s.last < from)
            return false;
        if (s.first >= from || s.last < to)
            return true;
        if (s.count() <= most_summarised)
            return false;  // the column lies between the block's two edges
        // A busy part wholly inside answers; quiet parts at both ends too.
        const int first_whole = (from + (1 << edge_part_shift) - 1) >> edge_part_shift;
        const int end_whole = to >> edge_part_shift;
        if (first_whole < end_whole && (s.busy_parts & parts_mask(first_whole, end_whole)))
            return true;
        if (!(s.busy_parts & parts_mask(from >> edge_part_shift, ((to - 1) >> edge_part_shift) + 1)))
            return false;
        return edges_of(lane, a, last_block_wanted).next_from(from) < to;
    }
    const Summary left = l.blocks[std::size_t(a)];
    if (left.count() > 0 && left.last >= offset_in_block(first))
        return true;
    const Summary right = l.blocks[std::size_t(b)];
    if (right.count() > 0 && right.first <= offset_in_block(end - 1))
        return true;
    return l.count_blocks(a + 1, b) > 0;
}

// An edge's own sample already has the new level. From the last edge on, the level before flips
// once per edge, so three edges from low give high; between two summarised edges it is flipped
// once.
bool LongCaptureStore::level(int lane, std::int64_t sample, std::int64_t last_block_wanted) const
{
    const std::int64_t block = block_of(sample);
    const Summary s = lanes_[std::size_t(lane)].blocks[std::size_t(block)];
    const int offset = offset_in_block(sample);
    const bool before = s.level_before();
    if (s.count() == 0 || offset < s.first)
        return before;
    if (offset >= s.last)
        return before ^ (s.count() & 1);
    if (s.count() <= most_summarised)
        return !before;
    const int part = offset >> edge_part_shift;
    if (!((s.busy_parts >> part) & 1u))
        return (s.part_levels >> part) & 1u;
    return before ^ (edges_of(lane, block, last_block_wanted).count_below(offset + 1) & 1);
}

// The level of a column [first, end) that holds no edge: that of its last
// sample, which the summaries give where a part or a block ends inside it.
bool LongCaptureStore::quiet_level(int lane, std::int64_t first, std::int64_t end, std::int64_t last_block_wanted) const
{
    const std::int64_t part_end = ((first >> edge_part_shift) + 1) << edge_part_shift;
    if (part_end < end) {
        const std::int64_t block = block_of(part_end);
        const Summary s = lanes_[std::size_t(lane)].blocks[std::size_t(block)];
        const int part = offset_in_block(part_end) >> edge_part_shift;
        return (s.part_levels >> part) & 1u;
    }
    return level(lane, first, last_block_wanted);
}

// Fills shows[0..span.count) under one lock against samples_ as it was on entry. last_block_wanted
// is the block of the span's last ready sample (block 0 at least), so a dropped block is read
// again with later blocks of the span.
void LongCaptureStore::columns(int lane, const ColumnSpan& span, ColumnShows* shows) const
{
    const std::lock_guard lock(mutex_);
    const std::int64_t ready = samples_;
    const std::int64_t last_block_wanted = block_of(std::clamp<std::int64_t>(span.start(span.count), 1, std::max<std::int64_t>(ready, 1)) - 1);
    std::int64_t a = span.start(0);
    for (int x = 0; x < span.count; ++x) {
        const std::int64_t b = span.start(x + 1);
        ColumnShows& out = shows[x];
        if (a == b) {
            // A column after its sample's own: that sample's level.
            out = a < 1 || a > ready ? ColumnShows::nothing
                  : level(lane, a - 1, last_block_wanted) ? ColumnShows::high
                                                          : ColumnShows::low;
        } else {
            const std::int64_t from = std::max<std::int64_t>(a, 0);
            const std::int64_t to = std::min(b, ready);
            out = from >= to                                       ? ColumnShows::nothing
                  : any_edge(lane, from, to, last_block_wanted)    ? ColumnShows::change
                  : quiet_level(lane, from, to, last_block_wanted) ? ColumnShows::high
                                                                   : ColumnShows::low;
        }
        a = b;
    }
}

bool LongCaptureStore::level_at(int lane, std::int64_t sample) const
{
    const std::lock_guard lock(mutex_);
    if (sample < 0 || sample >= samples_)
        return false;
    return level(lane, sample, block_of(sample));
}

// The first edge strictly after sample; p is 1 at least, as sample 0 never holds an edge. The
// summary answers when first >= p, or with two edges when first < p <= last; else the edge list
// does, and past the block next_busy finds the next block's first edge.
std::optional<std::int64_t> LongCaptureStore::next_edge(int lane, std::int64_t sample) const
{
    const std::lock_guard lock(mutex_);
    const std::int64_t p = std::max<std::int64_t>(sample + 1, 1);
    if (p >= samples_)
        return std::nullopt;
    const Lane& l = lanes_[std::size_t(lane)];
    const std::int64_t block = block_of(p);
    const int offset = offset_in_block(p);
    const Summary s = l.blocks[std::size_t(block)];
    const std::int64_t base = block * edge_block_samples;
    if (s.count() > 0 && s.last >= offset) {
        if (s.first >= offset)
            return base + s.first;
        if (s.count() <= most_summarised)
            return base + s.last;
        return base + edges_of(lane, block, block).next_from(offset);
    }
    const std::int64_t busy = l.next_busy(block + 1);
    if (busy < 0)
        return std::nullopt;
    return busy * edge_block_samples + l.blocks[std::size_t(busy)].first;
}

std::optional<std::int64_t> LongCaptureStore::previous_edge(int lane, std::int64_t sample) const
{
    const std::lock_guard lock(mutex_);
    // The last edge strictly before sample, among ready samples only; p below 1 leaves none, as
    // sample 0 holds no edge.
    const std::int64_t p = std::min(sample, samples_) - 1;
    if (p < 1)
        return std::nullopt;
    const Lane& l = lanes_[std::size_t(lane)];
    const std::int64_t block = block_of(p);
    const int offset = offset_in_block(p);
    const Summary s = l.blocks[std::size_t(block)];
    const std::int64_t base = block * edge_block_samples;
    if (s.count() > 0 && s.first <= offset) {
        if (s.last <= offset)
            return base + s.last;
        if (s.count() <= most_summarised)
            return base + s.first;
        return base + edges_of(lane, block, block).last_up_to(offset);
    }
    const std::int64_t busy = l.previous_busy(block - 1);
    if (busy < 0)
        return std::nullopt;
    return busy * edge_block_samples + l.blocks[std::size_t(busy)].last;
}

std::int64_t LongCaptureStore::edges_between(int lane, std::int64_t first, std::int64_t end) const
{
    const std::lock_guard lock(mutex_);
    first = std::max<std::int64_t>(first, 0);
    end = std::min(end, samples_);
    if (first >= end)
        return 0;
    const std::int64_t a = block_of(first);
    const std::int64_t b = block_of(end - 1);
    const int to = offset_in_block(end - 1) + 1;
    if (a == b)
        return edges_in_block(lane, a, offset_in_block(first), to);
    // The first block from its offset to its end, the whole blocks between from the pyramid, and
    // the last block up to the end's offset.
    return edges_in_block(lane, a, offset_in_block(first), edge_block_samples)
           + std::int64_t(lanes_[std::size_t(lane)].count_blocks(a + 1, b)) + edges_in_block(lane, b, 0, to);
}

QStringList LongCaptureStore::channel_names() const
{
    const std::lock_guard lock(mutex_);
    return names_;
}

double LongCaptureStore::rate_hz() const
{
    const std::lock_guard lock(mutex_);
    return rate_hz_;
}

std::int64_t LongCaptureStore::ready_samples() const
{
    const std::lock_guard lock(mutex_);
    return samples_;
}

bool LongCaptureStore::finished() const
{
    const std::lock_guard lock(mutex_);
    return finished_;
}

std::size_t LongCaptureStore::detail_bytes() const
{
    const std::lock_guard lock(mutex_);
    return detail_bytes_;
}

std::size_t LongCaptureStore::summary_bytes() const
{
    const std::lock_guard lock(mutex_);
    // Capacities, so reserved room counts; slots_ adds only its pointers, as detail_bytes() counts
    // the Details.
    std::size_t total = slot_of_block_.capacity() * sizeof(std::int32_t) + slots_.capacity() * sizeof(slots_[0]);
    for (const Lane& lane : lanes_)
        total += lane.bytes();
    return total;
}

std::int64_t LongCaptureStore::blocks_read_again() const
{
    const std::lock_guard lock(mutex_);
    return read_again_;
}
