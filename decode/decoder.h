#pragma once
// A protocol decoder walks the changes of the eight lanes, never the samples
// between them: its cost follows the edges, and its memory stays the same
// for any length. It is driven with a list of changes (a test gives them by
// hand) or through ChangeFeeder from blocks of samples.
#include "decode/frame.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace decode {

// From `sample` on the lanes hold `levels` (bit c: lane c).
struct Change {
    std::int64_t sample;
    std::uint8_t levels;
};

class Decoder {
public:
    virtual ~Decoder() = default;
    // From `sample` on the lanes hold `levels` (bit c: lane c). The first
    // call is at sample 0 with the levels there; samples only grow.
    virtual void change(std::int64_t sample, std::uint8_t levels) = 0;
    // The same for a run of changes, in order: one call for many, where a
    // busy bus gives a change every few samples.
    virtual void changes(std::span<const Change> run)
    {
        for (const Change& c : run)
            change(c.sample, c.levels);
    }
    // The capture ends before `samples`: what is pending is decided.
    virtual void end(std::int64_t samples) = 0;
};

// Turns blocks of samples (one byte each, in order) into the changes of
// every decoder given, handed on in runs; every change of a block has been
// handed on when feed() returns.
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
    void hand_on();

    std::vector<Decoder*> decoders_;
    std::array<Change, 256> run_;  // the changes not yet handed on
    std::size_t run_length_ = 0;
    std::int64_t next_ = 0;  // the sample the next block starts with
    bool started_ = false;
    std::uint8_t levels_ = 0;  // the last sample fed
};

}  // namespace decode
