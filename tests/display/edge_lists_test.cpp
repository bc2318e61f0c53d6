/*
 * Checks the edge lists that the TestDisplay fixture builds into lists_ and counts_ against
 * literal_walk, which works out every channel's records bit by bit from the same samples_. Records
 * are read from slot 1 to counts_[c]. A list ends in a closing record at N unless its last edge
 * already lies on N. The cases cover the bursts up to ColumnBoundary, all-zero and all-high
 * buffers, an edge on every sample, an edge on the last sample, and a rebuild at a lower and then
 * a higher count.
 */
#include "test_display.h"

#include "bursts.h"

#include <QList>
#include <QPair>
#include <QTest>

#include <algorithm>
#include <cstddef>

// The record layout the lists are made of: packed, level byte first.
static_assert(sizeof(EdgeRecord) == 5);
static_assert(offsetof(EdgeRecord, Level) == 0);
static_assert(offsetof(EdgeRecord, Position) == 1);
// The lists hold 500001 five-byte records; the tests read only slots 1 and up.
static_assert(sizeof(EdgeList) == 5 * (500000 + 1));

namespace {

// The edge lists as the walk over the burst describes them, one channel at a
// time; closing marks the records added at the end (their level is unread).
struct LiteralList {
    std::vector<EdgeRecord> records;
    // Runs parallel to records: true where the record is the closing one, whose level mismatch
    // never checks.
    std::vector<bool> closing;
};

// Channel c is bit c of each sample, taken lowest first by d % 2 and d /= 2. previous starts all
// zero, so a channel already high at sample 1 gets a level-1 record at position 1.
std::vector<LiteralList> literal_walk(const std::uint8_t* samples, std::int32_t n)
{
    std::vector<LiteralList> lists(channel_count);
    int previous[channel_count] = {};
    for (std::int32_t s = 1; s <= n; ++s) {
        int d = samples[s];
        int current[channel_count];
        for (int c = 0; c < channel_count; ++c) {
            current[c] = d % 2;
            d /= 2;
            if (current[c] != previous[c]) {
                lists[c].records.push_back({static_cast<std::uint8_t>(current[c]), s});
                lists[c].closing.push_back(false);
            }
        }
        std::copy(std::begin(current), std::end(current), std::begin(previous));
    }
    for (LiteralList& list : lists) {
        // Toggling at N=10000 changes every channel on every sample, so the last edge sits at
        // 10000 and no closing record is added; all high at N=400000 gives {1, 1} and then a
        // closing {0, 400000}.
        if (list.records.empty() || list.records.back().Position != n) {
            list.records.push_back({0, n});
            list.closing.push_back(true);
        }
    }
    return lists;
}

// Where the built lists differ from the literal ones; empty when they agree.
QString mismatch(const EdgeList* lists, const std::int32_t* counts, const std::vector<LiteralList>& expected)
{
    for (int c = 0; c < channel_count; ++c) {
        const LiteralList& want = expected[std::size_t(c)];
        // Counts are compared first, so the slot loop below never reads past the expected records;
        // list slots start at 1, literal records at 0.
        if (counts[c] != std::int32_t(want.records.size()))
            return QStringLiteral("channel %1: %2 records, expected %3").arg(c).arg(counts[c]).arg(want.records.size());
        for (std::int32_t k = 1; k <= counts[c]; ++k) {
            const EdgeRecord& got = lists[c][k];
            const std::size_t i = std::size_t(k - 1);
            if (got.Position != want.records[i].Position || (!want.closing[i] && got.Level != want.records[i].Level))
                return QStringLiteral("channel %1 slot %2: (%3, %4), expected (%5, %6)")
                    .arg(c).arg(k).arg(got.Level).arg(got.Position)
                    .arg(want.records[i].Level).arg(want.records[i].Position);
        }
    }
    return {};
}

// (level, position) pairs; level -1 for a closing record.
using Records = QList<QPair<int, int>>;

Records records_of(const EdgeRecord* list, std::int32_t count, bool last_is_closing)
{
    Records records;
    // The closing record's level is replaced by -1, so comparisons ignore whatever level the list
    // holds there.
    for (std::int32_t k = 1; k <= count; ++k)
        records << qMakePair(k == count && last_is_closing ? -1 : int(list[k].Level), int(list[k].Position));
    return records;
}

}  // namespace

void TestDisplay::edge_lists_match_the_literal_walk_data()
{
    QTest::addColumn<int>("burst");
    QTest::addColumn<int>("sample_count");
    // Burst values 0 to ColumnBoundary in enum order, so Mix is left out; N=1 tests a walk where
    // only sample 1 counts.
    for (int burst = 0; burst <= int(Burst::ColumnBoundary); ++burst) {
        for (const int n : {1, 10000, 400000}) {
            const QString row = QStringLiteral("%1, N=%2").arg(bursts::name(Burst(burst))).arg(n);
            QTest::newRow(qPrintable(row)) << burst << n;
        }
    }
}

void TestDisplay::edge_lists_match_the_literal_walk()
{
    QFETCH(int, burst);
    QFETCH(int, sample_count);
    build(burst, sample_count);
    const QString difference = mismatch(lists_.get(), counts_, literal_walk(samples_.data(), sample_count));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestDisplay::zeros_give_only_closing_records_data()
{
    QTest::addColumn<int>("sample_count");
    for (const std::int32_t n : sample_count_choices)
        QTest::newRow(qPrintable(QString::number(n))) << int(n);
}

void TestDisplay::zeros_give_only_closing_records()
{
    QFETCH(int, sample_count);
    std::fill(samples_.begin(), samples_.end(), 0);
    // Edges left by an earlier burst must not survive the rebuild.
    build(int(Burst::Toggling), 400000);
    std::fill(samples_.begin(), samples_.end(), 0);
    // Rebuilds from the zeroed buffer, so each channel must now hold a single closing record at N
    // and nothing from the toggling build.
    build_from_buffer(sample_count);
    for (int c = 0; c < channel_count; ++c)
        QCOMPARE(records_of(lists_[c], counts_[c], true), (Records{{-1, sample_count}}));
}

void TestDisplay::all_high_gives_one_edge_and_closing_record()
{
    build(int(Burst::AllHigh), 400000);
    for (int c = 0; c < channel_count; ++c)
        QCOMPARE(records_of(lists_[c], counts_[c], true), (Records{{1, 1}, {-1, 400000}}));
}

void TestDisplay::alternating_channel_zero_needs_no_closing_record()
{
    for (const std::int32_t n : {10000, 400000}) {
        std::fill(samples_.begin(), samples_.end(), 0);
        // Odd samples are high on channel 0, so every sample from 1 to N is an edge: N records,
        // level k % 2 at position k. N is even, so the last record is a falling edge at N and no
        // closing record follows.
        for (int s = 1; s <= sample_buffer_last; s += 2)
            samples_[s] = 0x01;
        build_from_buffer(n);
        QCOMPARE(counts_[0], n);
        for (std::int32_t k = 1; k <= n; ++k) {
            QCOMPARE(lists_[0][k].Position, k);
            QCOMPARE(int(lists_[0][k].Level), int(k % 2));
        }
        for (int c = 1; c < channel_count; ++c)
            QCOMPARE(records_of(lists_[c], counts_[c], true), (Records{{-1, n}}));
    }
}

void TestDisplay::change_on_the_last_sample_closes_the_list()
{
    const std::int32_t n = 50000;
    const int channel = 3;
    const auto bit = std::uint8_t(1u << channel);
    std::fill(samples_.begin(), samples_.end(), 0);
    for (int s = 100; s < 200; ++s)
        samples_[s] = bit;
    // Channel 3 rises again exactly on sample N, so that edge itself ends the list and records_of
    // is told not to treat it as closing.
    samples_[n] = bit;
    samples_[n + 1] = bit;  // beyond N: never looked at
    build_from_buffer(n);
    QCOMPARE(records_of(lists_[channel], counts_[channel], false),
             (Records{{1, 100}, {0, 200}, {1, n}}));
    // Channel 4 never changes and keeps only its closing record.
    QCOMPARE(records_of(lists_[channel + 1], counts_[channel + 1], true), (Records{{-1, n}}));
}

void TestDisplay::lists_follow_a_lowered_and_raised_sample_count()
{
    build(int(Burst::Random), 400000);
    // The buffer keeps the random burst throughout; only the count changes, so the rebuild at
    // 400000 must find every edge beyond 10000 again.
    build_from_buffer(10000);
    QString difference = mismatch(lists_.get(), counts_, literal_walk(samples_.data(), 10000));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    build_from_buffer(400000);
    difference = mismatch(lists_.get(), counts_, literal_walk(samples_.data(), 400000));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}
