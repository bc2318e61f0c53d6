/*
 * Runs decode::decode_samples on one worker thread at a time and hands the result back on the
 * object's thread through a queued call. A shared atomic flag stops the worker. A generation
 * counter, raised by every cancel, lets a result from an earlier start be dropped even after it
 * was queued.
 */
#include "shell/burst_decoding.h"

#include <QMetaObject>

BurstDecoding::BurstDecoding(Done done) : done_(std::move(done)) {}

BurstDecoding::~BurstDecoding()
{
    stop_worker();
}

void BurstDecoding::stop_worker()
{
    if (cancel_)
        cancel_->store(true);
    if (worker_.joinable())
        worker_.join();  // it looks at the flag every block: soon
}

void BurstDecoding::cancel()
{
    stop_worker();
    ++generation_;
    running_ = false;
}

void BurstDecoding::start(QByteArray samples, std::vector<decode::DecoderChoice> choices, double rate_hz)
{
    cancel();
    // Each decoding gets a fresh flag. The old worker keeps its own copy and has already been
    // joined by cancel() above.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    running_ = true;
    const unsigned generation = generation_;
    worker_ = std::thread([this, generation, cancel = cancel_, samples = std::move(samples),
                           choices = std::move(choices), rate_hz]() mutable {
        auto result = std::make_shared<const decode::SamplesDecoding>(
            decode::decode_samples(samples, std::move(choices), rate_hz, *cancel));
        // A cancelled decoding queues nothing, even if decode_samples returned a complete result.
        if (cancel->load())
            return;
        // Queued to this object: dropped if it is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, generation, result] {
                if (generation != generation_)
                    return;  // a newer decoding was started meanwhile
                running_ = false;
                done_(result);
            },
            Qt::QueuedConnection);
    });
}
