#pragma once
// What every format's writer does: the header when it is made, the samples
// as they come (any number of appends, memory not growing with them), the
// end (an end mark, an archive's directory) by finish().
#include <QtGlobal>

#include <cstdint>

namespace interchange {

class SampleWriter {
public:
    virtual ~SampleWriter() = default;
    // Throws Failure naming the file when a write fails.
    virtual void append(const std::uint8_t* samples, qsizetype count) = 0;
    virtual void finish() = 0;
};

}  // namespace interchange
