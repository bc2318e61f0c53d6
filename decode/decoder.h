#pragma once
// A protocol decoder walks the changes of the eight lanes, never the samples
// between them: its cost follows the edges, and its memory stays the same
// for any length. It is driven with a list of changes (a test gives them by
// hand) or through ChangeFeeder from blocks of samples.
#include "decode/frame.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace decode {

class Decoder {
public:
    virtual ~Decoder() = default;
    // From `sample` on the lanes hold `levels` (bit c: lane c). The first
    // call is at sample 0 with the levels there; samples only grow.
    virtual void change(std::int64_t sample, std::uint8_t levels) = 0;
    // The capture ends before `samples`: what is pending is decided.
    virtual void end(std::int64_t samples) = 0;
};

// Turns blocks of samples (one byte each, in order) into the changes of
// every decoder given.
class ChangeFeeder {
public:
    void add(Decoder& decoder) { decoders_.push_back(&decoder); }
    // The next block of samples, right after the one before.
    void feed(const std::uint8_t* samples, std::int64_t count) { feed_from(next_, samples, count); }
    // A block whose first sample has the number `first`: the first block
    // may begin anywhere (a part of a file), the others follow on.
    void feed_from(std::int64_t first, const std::uint8_t* samples, std::int64_t count);
    void end();
    std::int64_t samples() const { return next_; }

private:
    void changed(std::int64_t sample, std::uint8_t levels);

    std::vector<Decoder*> decoders_;
    std::int64_t next_ = 0;  // the sample the next block starts with
    bool started_ = false;
    std::uint8_t levels_ = 0;
};

}  // namespace decode
