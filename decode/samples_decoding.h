#pragma once
// The chosen decoders run over samples held in memory (the window's burst),
// their frames gathered into one index. Meant to run off the GUI thread: it
// reads only what it is given, and a cancel flag ends it between blocks.
#include "decode/frame_index.h"
#include "decode/protocols.h"

#include <QByteArray>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace decode {

struct SamplesDecoding {
    FrameIndex frames;
    // Per decoder, in the order chosen: the lanes of its roles (to place its
    // frames) and what it said about the capture, or why it could not run
    // at this rate (German).
    std::vector<DecoderSetup> setups;
    QStringList notes;
    QStringList failures;
    double rate_hz = 0;
    bool cancelled = false;
};

// The same for samples that come in blocks, in order, from sample 0 on (a
// file streamed through its reader): feed them, then finish().
class StreamDecoding {
public:
    StreamDecoding(std::vector<DecoderChoice> choices, double rate_hz);
    ~StreamDecoding();
    void feed(const std::uint8_t* samples, std::int64_t count);
    SamplesDecoding finish();

private:
    SamplesDecoding result_;
    std::vector<std::unique_ptr<IndexingSink>> sinks_;
    std::vector<std::unique_ptr<Decoder>> decoders_;
    std::unique_ptr<ChangeFeeder> feeder_;
};

// Sample i of `samples` is sample number i of the frames. The choices'
// rate is replaced by `rate_hz`, the rate these samples were taken at.
SamplesDecoding decode_samples(const QByteArray& samples, std::vector<DecoderChoice> choices, double rate_hz,
                               const std::atomic<bool>& cancel);

}  // namespace decode
