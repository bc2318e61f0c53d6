#pragma once
// A decoder may tell a frame whose end lies ahead (a bit's full length after
// the last edge, a presence slot's time): CaptureBound holds it until the
// capture is known to reach that far, or ends before and cuts it there.
// Held frames keep their order; they are few, as a frame's end lies at most
// a slot ahead. Most frames end before the change that tells them and go on
// at once.
//
// It wraps the protocol's decoder by its type, so that a run of changes
// reaches the decoder without a call through a table per change.
#include "decode/decoder.h"
#include "decode/protocols.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace decode {

template <typename Protocol>
class CaptureBound final : public Decoder, private FrameSink {
public:
    CaptureBound(const DecoderSetup& setup, FrameSink& sink) : sink_(sink), inner_(setup, *this) {}

    void change(std::int64_t sample, std::uint8_t levels) override { take(sample, levels); }

    void changes(std::span<const Change> run) override
    {
        for (const Change& c : run)
            take(c.sample, c.levels);
    }

    void end(std::int64_t samples) override
    {
        reached_ = std::numeric_limits<std::int64_t>::min();  // every frame told now is cut to the end
        inner_.end(samples);
        for (std::size_t i = first_held_; i < held_.size(); ++i) {
            Frame& frame = held_[i];
            frame.end = std::min(frame.end, samples);
            frame.start = std::min(frame.start, frame.end);
        }
        release_up_to(samples);
    }

private:
    void take(std::int64_t sample, std::uint8_t levels)
    {
        // A change at `sample` means the capture holds it.
        reached_ = sample + 1;
        inner_.change(sample, levels);
        if (first_held_ < held_.size())
            release_up_to(reached_);
    }

    void frame(const Frame& frame) override
    {
        if (first_held_ == held_.size() && frame.end <= reached_)
            sink_.frame(frame);
        else
            held_.push_back(frame);
    }
    void note(const QString& text) override { sink_.note(text); }

    void release_up_to(std::int64_t reached)
    {
        while (first_held_ < held_.size() && held_[first_held_].end <= reached)
            sink_.frame(held_[first_held_++]);
        // The memory is kept for the next frames held (an acknowledge
        // after every byte, say): no allocation each time.
        if (first_held_ == held_.size()) {
            held_.clear();
            first_held_ = 0;
        }
    }

    FrameSink& sink_;
    std::vector<Frame> held_;  // from first_held_ on: the frames not yet told, in order
    std::size_t first_held_ = 0;
    std::int64_t reached_ = 0;  // the capture holds the samples before this one
    Protocol inner_;            // last: it is made with this object as its sink
};

}  // namespace decode
