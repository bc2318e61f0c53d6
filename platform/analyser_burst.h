#pragma once
// The analyser's burst as every part of the program counts it: the line's
// sample rate, the positions a burst holds and the bytes per device read.
#include <cstdint>

// The line carries 3,000,000 baud at 11 bits a sample.
inline constexpr double analyser_rate_hz = 272727.0;
// A burst holds positions 1..burst_positions (a signal file all of them); a
// buffer has position 0 besides, which nothing shows or saves.
inline constexpr int burst_positions = 512000;
inline constexpr int burst_buffer_size = burst_positions + 1;
// Bytes a capture asks the device for at once.
inline constexpr std::int32_t capture_chunk_bytes = 10000;
