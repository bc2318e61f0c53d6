#pragma once
// The burst: one byte per sample instant, bit c the level of channel c.
// Positions 1..SampleCount are displayed; 1..512000 are what a signal file
// holds; a capture stores received sample k at position k + 1, so position
// 0 is never written, shown or saved.
#include "platform/analyser_burst.h"

#include <cstdint>

inline constexpr int sample_buffer_last = burst_positions;
inline constexpr int sample_buffer_size = burst_buffer_size;

extern std::uint8_t SampleBuffer[sample_buffer_size];
extern std::int32_t SampleCount;  // samples per capture and display

// The sample counts the program offers.
inline constexpr std::int32_t sample_count_choices[] = {10000, 50000, 100000, 200000, 300000, 400000};
