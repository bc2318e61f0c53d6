#pragma once
// Every frame one decoding of a capture found, ordered by start (frames of
// equal start keep the order they were found in), each with the decoder that
// found it: what the window draws over the lanes and lists in its table.
// Built once (add, then finish), then only read, so it can be handed from
// the thread that decoded to the one that shows it.
#include "decode/frame.h"

#include <QStringList>

#include <cstdint>
#include <vector>

namespace decode {

struct IndexedFrame {
    Frame frame;
    int decoder = 0;  // which of the chosen decoders found it
};

class FrameIndex {
public:
    void add(int decoder, const Frame& frame) { frames_.push_back({frame, decoder}); }
    // Orders the frames; after it only reads.
    void finish();

    std::size_t size() const { return frames_.size(); }
    bool empty() const { return frames_.empty(); }
    const IndexedFrame& at(std::size_t row) const { return frames_[row]; }
    const std::vector<IndexedFrame>& frames() const { return frames_; }
    // The first row whose frame starts at or after `sample` (size() if none).
    std::size_t first_starting_from(std::int64_t sample) const;

private:
    std::vector<IndexedFrame> frames_;
};

// Collects one decoder's frames into an index.
class IndexingSink final : public FrameSink {
public:
    IndexingSink(FrameIndex& index, int decoder) : index_(index), decoder_(decoder) {}
    void frame(const Frame& frame) override { index_.add(decoder_, frame); }
    void note(const QString& text) override { notes_.append(text); }
    const QStringList& notes() const { return notes_; }

private:
    FrameIndex& index_;
    int decoder_;
    QStringList notes_;
};

}  // namespace decode
