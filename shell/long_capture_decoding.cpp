/*
 * Runs decoders over a long capture on a worker thread. start() first cancels and joins any
 * earlier worker, then shares a fresh Run with the new thread for its cancel flag and progress
 * count. The thread rereads the source block by block into a StreamDecoding and posts the outcome
 * back through a queued call. That call carries the generation it began with, so a decoding that
 * was superseded is dropped.
 */
#include "shell/long_capture_decoding.h"

#include "platform/failure.h"

#include <QMetaObject>

namespace {

// Thrown from inside the read callback to unwind out of read_again once cancelled.
struct Stopped {};

}  // namespace

LongCaptureDecoding::LongCaptureDecoding(Done done) : done_(std::move(done)) {}

LongCaptureDecoding::~LongCaptureDecoding()
{
    stop_worker();
}

void LongCaptureDecoding::stop_worker()
{
    if (run_)
        run_->cancelled.store(true);
    // Joining here is what lets start() and the destructor reuse or free the thread and Run
    // safely.
    if (worker_.joinable())
        worker_.join();  // the reader hands on a block every few thousand samples: soon
}

void LongCaptureDecoding::cancel()
{
    stop_worker();
    // A result already queued by the old worker now sees a different generation and is ignored.
    ++generation_;
    running_ = false;
}

double LongCaptureDecoding::fraction_done() const
{
    if (!run_ || run_->samples <= 0)
        return 0;
    // 500000 of 2000000 samples fed gives 0.25.
    return double(run_->done.load()) / double(run_->samples);
}

void LongCaptureDecoding::start(SampleSource& source, std::int64_t samples, std::vector<decode::DecoderChoice> choices,
                                double rate_hz)
{
    cancel();
    run_ = std::make_shared<Run>();
    run_->samples = samples;
    running_ = true;
    const unsigned generation = generation_;
    worker_ = std::thread([this, generation, run = run_, &source, samples, choices = std::move(choices), rate_hz]() mutable {
        auto decoding = std::make_shared<decode::StreamDecoding>(std::move(choices), rate_hz);
        std::shared_ptr<const decode::SamplesDecoding> result;
        QString failure;
        try {
            source.read_again(0, samples, [&](const std::uint8_t* block, std::int64_t count) {
                if (run->cancelled.load(std::memory_order_relaxed))
                    throw Stopped{};
                decoding->feed(block, count);
                run->done.fetch_add(count, std::memory_order_relaxed);
            });
            // Frames are produced only after the whole file has been fed.
            result = std::make_shared<const decode::SamplesDecoding>(decoding->finish());
        } catch (const Stopped&) {
            return;
        } catch (const Failure& error) {
            // A read failure is passed on as text with a null decoding.
            failure = error.text();
        }
        // A cancel that comes during finish() still drops the result.
        if (run->cancelled.load())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, generation, result, failure] {
                if (generation != generation_)
                    return;  // a newer decoding was started meanwhile
                running_ = false;
                done_(result, failure);
            },
            Qt::QueuedConnection);
    });
}
