#include "display/sample_buffer.h"

std::uint8_t SampleBuffer[SampleBufferSize] = {};
std::int32_t SampleCount = 0;
