/*
 * Runs several decoders over one sample stream. Each choice gets its own IndexingSink, numbered by
 * its place in the choices, writing into the shared frame index, and its decoder is registered
 * with the one ChangeFeeder. feed() passes blocks on in order; finish() ends the feeder, gathers
 * each sink's notes and completes the index. decode_samples feeds an in-memory buffer through
 * this, checking a cancel flag between blocks.
 */
#include "decode/samples_decoding.h"

#include "platform/failure.h"

#include <memory>

namespace decode {

namespace {

// Small enough that a cancel is seen within a fraction of a millisecond.
constexpr qsizetype cancel_block = 1 << 16;

}  // namespace

StreamDecoding::StreamDecoding(std::vector<DecoderChoice> choices, double rate_hz)
    : feeder_(std::make_unique<ChangeFeeder>())
{
    result_.rate_hz = rate_hz;
    for (std::size_t d = 0; d < choices.size(); ++d) {
        DecoderChoice& choice = choices[d];
        // Set before the setup is copied and the decoder made, so both use the stream's rate.
        choice.setup.rate_hz = rate_hz;
        result_.setups.push_back(choice.setup);
        // The sink is added even when make fails, keeping sink index d equal to the choice's
        // place; a failed choice leaves only its failure text.
        sinks_.push_back(std::make_unique<IndexingSink>(result_.frames, int(d)));
        try {
            decoders_.push_back(make_decoder(choice, *sinks_.back()));
            feeder_->add(*decoders_.back());
        } catch (const Failure& failure) {
            result_.failures << failure.text();
        }
    }
}

StreamDecoding::~StreamDecoding() = default;

void StreamDecoding::feed(const std::uint8_t* samples, std::int64_t count)
{
    feeder_->feed(samples, qsizetype(count));
}

SamplesDecoding StreamDecoding::finish()
{
    feeder_->end();
    for (const auto& sink : sinks_)
        result_.notes << sink->notes();
    result_.frames.finish();
    return std::move(result_);
}

SamplesDecoding decode_samples(const QByteArray& samples, std::vector<DecoderChoice> choices, double rate_hz,
                               const std::atomic<bool>& cancel)
{
    StreamDecoding decoding(std::move(choices), rate_hz);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.constData());
    for (qsizetype first = 0; first < samples.size(); first += cancel_block) {
        // Checked before each block of 65536 samples; a cancelled result carries no frames,
        // setups, notes or failures.
        if (cancel.load(std::memory_order_relaxed)) {
            SamplesDecoding cancelled;
            cancelled.cancelled = true;
            return cancelled;
        }
        decoding.feed(bytes + first, std::min(cancel_block, samples.size() - first));
    }
    return decoding.finish();
}

}  // namespace decode
