#include "decode/samples_decoding.h"

#include "platform/failure.h"

#include <memory>

namespace decode {

namespace {

// Small enough that a cancel is seen within a fraction of a millisecond.
constexpr qsizetype cancel_block = 1 << 16;

}  // namespace

SamplesDecoding decode_samples(const QByteArray& samples, std::vector<DecoderChoice> choices, double rate_hz,
                               const std::atomic<bool>& cancel)
{
    SamplesDecoding result;
    result.rate_hz = rate_hz;
    std::vector<std::unique_ptr<IndexingSink>> sinks;
    std::vector<std::unique_ptr<Decoder>> decoders;
    ChangeFeeder feeder;
    for (std::size_t d = 0; d < choices.size(); ++d) {
        DecoderChoice& choice = choices[d];
        choice.setup.rate_hz = rate_hz;
        result.setups.push_back(choice.setup);
        sinks.push_back(std::make_unique<IndexingSink>(result.frames, int(d)));
        try {
            decoders.push_back(make_decoder(choice, *sinks.back()));
            feeder.add(*decoders.back());
        } catch (const Failure& failure) {
            result.failures << failure.text();
        }
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.constData());
    for (qsizetype first = 0; first < samples.size(); first += cancel_block) {
        if (cancel.load(std::memory_order_relaxed)) {
            result.cancelled = true;
            return result;
        }
        feeder.feed(bytes + first, std::min(cancel_block, samples.size() - first));
    }
    feeder.end();
    for (const auto& sink : sinks)
        result.notes << sink->notes();
    result.frames.finish();
    return result;
}

}  // namespace decode
