#pragma once
// A capture of any length for the long-capture window, built in one pass
// over its samples: per lane the edges in blocks of 4096 samples (their
// count, first and last edge, the level before the block) under a pyramid of
// edge counts for every 2^k blocks, so that what a pixel column shows, the
// level at a sample and the next or previous edge are found from what the
// columns need, at any zoom. The edges themselves (offsets or one bit per
// sample) are kept for the blocks that need them within a fixed budget;
// past it the least recently used are dropped and read again from the
// source when a query needs them (so a lane toggling at every sample needs
// no memory per edge).
//
// Thread-safe: one thread appends (LongCaptureBuild for a file, or the
// window of a recording in progress as the samples come), others query what
// is ready meanwhile. The source must hold every sample appended before it
// is appended here. Queries that need to read the source again throw
// Failure (German) when it changed since it was read or lacks the samples.
#include "display/edge_blocks.h"
#include "platform/sample_source.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// What a pixel column of a lane shows.
enum class ColumnShows : std::uint8_t {
    nothing,  // outside the capture (or what is ready of it)
    low,
    high,
    change,  // an edge lies inside it
};

// A row of pixel columns over the capture: column x holds the samples
// [start(x), start(x + 1)). With less than one sample per column, the
// columns after a sample's own hold none and show its level.
struct ColumnSpan {
    std::int64_t first_sample = 0;
    double samples_per_column = 1.0;
    int count = 0;
    std::int64_t start(int x) const
    {
        return first_sample + static_cast<std::int64_t>(std::ceil(x * samples_per_column - 1e-7));
    }
};

class LongCaptureStore {
public:
    // source: where blocks are read again (may be null: then every block's
    // edges are kept, past the budget too). detail_budget: bytes for the
    // blocks' edges.
    explicit LongCaptureStore(std::unique_ptr<SampleSource> source, std::size_t detail_budget = default_detail_budget);
    ~LongCaptureStore();
    LongCaptureStore(const LongCaptureStore&) = delete;
    LongCaptureStore& operator=(const LongCaptureStore&) = delete;

    static constexpr std::size_t default_detail_budget = std::size_t(6) << 20;
    // Raises the budget to what a redraw of `columns` columns may need at
    // its worst zoom (a block's edges for every column's border), so a wide
    // view does not read its own blocks again while it draws.
    void make_room_for(int columns) const;

    // Building, from one thread: the names and rate, then the samples in
    // order, then finish() (the last, short block).
    void describe(const QStringList& names, double rate_hz);
    void append(const std::uint8_t* samples, std::int64_t count);
    void finish();

    SampleSource* source() const { return source_.get(); }
    QStringList channel_names() const;
    double rate_hz() const;
    // The samples that can be queried: whole blocks while building, all of
    // them after finish().
    std::int64_t ready_samples() const;
    bool finished() const;

    // What each of span.count columns of a lane shows, into shows.
    void columns(int lane, const ColumnSpan& span, ColumnShows* shows) const;
    // The level at a sample before ready_samples().
    bool level_at(int lane, std::int64_t sample) const;
    // The first edge after `sample`, the last one before it.
    std::optional<std::int64_t> next_edge(int lane, std::int64_t sample) const;
    std::optional<std::int64_t> previous_edge(int lane, std::int64_t sample) const;
    // The edges in [first, end).
    std::int64_t edges_between(int lane, std::int64_t first, std::int64_t end) const;

    // Memory: the blocks' edges kept now, and everything else the store
    // holds (block summaries, pyramid).
    std::size_t detail_bytes() const;
    std::size_t summary_bytes() const;
    // How many blocks were read from the source again so far.
    std::int64_t blocks_read_again() const;

private:
    struct Summary;
    struct Detail;
    class Lane;

    void add_block(const std::uint8_t* samples, int count);
    void commit_block(const std::array<LaneScan, 8>& scan, int count, std::uint8_t before);
    static Summary summary_of(const LaneScan& scan, unsigned level_before);
    bool needs_detail(std::int64_t block) const;
    // Keeps a block's edges, then drops others (never those of block keep).
    void keep_detail(std::int64_t block, const std::array<LaneScan, 8>& scan, std::int64_t keep) const;
    void touch(std::int32_t slot) const;
    void drop_until_within_budget(std::int64_t keep) const;
    // A block's edges on a lane, read again (with the blocks after it up to
    // last_block_wanted, which the same query will need) when dropped.
    const BlockEdges& edges_of(int lane, std::int64_t block, std::int64_t last_block_wanted) const;
    void read_blocks_again(std::int64_t from, std::int64_t to) const;
    std::int64_t blocks_per_read() const;
    // A block's edges on all lanes at most (each lane a bitmap).
    static std::size_t most_block_bytes();

    // With the lock held.
    bool any_edge(int lane, std::int64_t first, std::int64_t end, std::int64_t last_block_wanted) const;
    bool level(int lane, std::int64_t sample, std::int64_t last_block_wanted) const;
    bool quiet_level(int lane, std::int64_t first, std::int64_t end, std::int64_t last_block_wanted) const;
    std::int64_t edges_in_block(int lane, std::int64_t block, int from, int to) const;

    std::unique_ptr<SampleSource> source_;
    mutable std::size_t budget_;  // what the cache of blocks' edges may take
    mutable std::mutex mutex_;
    QStringList names_;
    double rate_hz_ = 0;
    std::vector<Lane> lanes_;
    std::int64_t samples_ = 0;
    bool finished_ = false;

    // Blocks' edges kept: a slot per block (-1: none), used most recently first.
    mutable std::vector<std::int32_t> slot_of_block_;
    mutable std::vector<std::unique_ptr<Detail>> slots_;
    mutable std::vector<std::int32_t> free_slots_;
    mutable std::int32_t newest_ = -1;
    mutable std::int32_t oldest_ = -1;
    mutable std::size_t detail_bytes_ = 0;
    mutable std::int64_t read_again_ = 0;

    // The builder's block in the making.
    std::vector<std::uint8_t> pending_;
    std::uint8_t before_ = 0;
    std::int64_t blocks_added_ = 0;
};
