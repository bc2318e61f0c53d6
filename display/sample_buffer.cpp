/*
 * Defines the burst buffer and displayed sample count, both starting zeroed.
 */
#include "display/sample_buffer.h"

std::uint8_t SampleBuffer[sample_buffer_size] = {};
std::int32_t SampleCount = 0;
