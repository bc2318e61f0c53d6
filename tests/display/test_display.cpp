/*
 * Holds one sample buffer and per-channel edge lists for all display tests; build skips refilling
 * when the same burst and count were built last, and build_from_buffer resets built_burst_ so the
 * next build refills.
 */
#include "test_display.h"

#include "bursts.h"

#include <QTest>

TestDisplay::TestDisplay()
    : samples_(sample_buffer_size, 0), lists_(new EdgeList[channel_count]), planes_(new LevelPlane[channel_count]())
{
}
TestDisplay::~TestDisplay() = default;

void TestDisplay::build(int burst, std::int32_t sample_count)
{
    if (burst == built_burst_ && sample_count == built_count_)
        return;
    bursts::fill(static_cast<Burst>(burst), samples_.data());
    build_edge_lists(samples_.data(), sample_count, lists_.get(), counts_, planes_.get());
    built_burst_ = burst;
    built_count_ = sample_count;
}

void TestDisplay::build_from_buffer(std::int32_t sample_count)
{
    build_edge_lists(samples_.data(), sample_count, lists_.get(), counts_, planes_.get());
    built_burst_ = -1;
}

QTEST_GUILESS_MAIN(TestDisplay)
