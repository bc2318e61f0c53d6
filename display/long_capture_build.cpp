#include "display/long_capture_build.h"

#include "platform/failure.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <vector>

// Parsing a file's text and scanning its samples take about as long each,
// so they run on two threads: the reader fills buffers of samples that the
// builder appends to the store. A few buffers go round, so the memory this
// takes stays small whatever the file's length. (A source that reads ahead
// on threads of its own gives its samples to the store directly.)
class LongCaptureBuild::Handover final : public WholeSampleSource::Sink {
public:
    explicit Handover(LongCaptureStore& store) : store_(store) {}

    // The reader's side.
    void describe(const QStringList& names, double rate_hz) override { store_.describe(names, rate_hz); }
    void take(const std::uint8_t* samples, std::int64_t count) override
    {
        while (count > 0) {
            if (!filling_)
                filling_ = free_buffer();
            const std::int64_t taken = std::min<std::int64_t>(count, buffer_samples - std::int64_t(filling_->size()));
            filling_->insert(filling_->end(), samples, samples + taken);
            samples += taken;
            count -= taken;
            if (filling_->size() == std::size_t(buffer_samples))
                hand_over();
        }
        // What was read shows without waiting for the buffer to fill.
        if (filling_ && !filling_->empty())
            hand_over();
    }
    // After the whole read (the last buffer), or when it ended early.
    void close()
    {
        if (filling_ && !filling_->empty())
            hand_over();
        const std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    // The builder's side: appends until the reader closed. A failure here
    // is kept and ends the reader at its next buffer.
    void append_all()
    {
        try {
            while (Buffer buffer = next_full()) {
                store_.append(buffer->data(), std::int64_t(buffer->size()));
                give_back(std::move(buffer));
            }
        } catch (...) {
            const std::lock_guard lock(mutex_);
            builder_failed_ = std::current_exception();
            changed_.notify_all();
        }
    }
    std::exception_ptr builder_failure() const
    {
        const std::lock_guard lock(mutex_);
        return builder_failed_;
    }

private:
    using Buffer = std::unique_ptr<std::vector<std::uint8_t>>;
    static constexpr std::int64_t buffer_samples = std::int64_t(1) << 18;
    static constexpr std::size_t buffers_at_most = 4;

    // Waits for a buffer to fill; after the builder failed, rethrows its
    // failure into the reader, which ends the read.
    Buffer free_buffer()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return builder_failed_ || !free_.empty() || made_ < buffers_at_most; });
        if (builder_failed_)
            std::rethrow_exception(builder_failed_);
        if (free_.empty()) {
            ++made_;
            auto buffer = std::make_unique<std::vector<std::uint8_t>>();
            buffer->reserve(std::size_t(buffer_samples));
            return buffer;
        }
        Buffer buffer = std::move(free_.back());
        free_.pop_back();
        buffer->clear();
        return buffer;
    }
    void hand_over()
    {
        const std::lock_guard lock(mutex_);
        full_.push_back(std::move(filling_));
        changed_.notify_all();
    }
    Buffer next_full()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !full_.empty() || closed_; });
        if (full_.empty())
            return nullptr;
        Buffer buffer = std::move(full_.front());
        full_.pop_front();
        return buffer;
    }
    void give_back(Buffer buffer)
    {
        const std::lock_guard lock(mutex_);
        free_.push_back(std::move(buffer));
        changed_.notify_all();
    }

    LongCaptureStore& store_;
    Buffer filling_;  // the reader's
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Buffer> full_;
    std::vector<Buffer> free_;
    std::size_t made_ = 0;
    bool closed_ = false;
    std::exception_ptr builder_failed_;
};

LongCaptureBuild::LongCaptureBuild(WholeSampleSource& source, LongCaptureStore& store)
    : source_(source), store_(store), thread_([this] { run(); })
{
}

LongCaptureBuild::~LongCaptureBuild()
{
    cancel();
    wait();
}

void LongCaptureBuild::run()
{
    read_into_store();
    std::function<void()> ended;
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
        ended = std::move(when_ended_);
    }
    if (ended)
        ended();
}

void LongCaptureBuild::when_ended(std::function<void()> ended)
{
    {
        const std::lock_guard lock(mutex_);
        if (!ended_) {
            when_ended_ = std::move(ended);
            return;
        }
    }
    ended();
}

// The samples straight into the store, on the reading thread.
class LongCaptureBuild::StoreSink final : public WholeSampleSource::Sink {
public:
    explicit StoreSink(LongCaptureStore& store) : store_(store) {}
    void describe(const QStringList& names, double rate_hz) override { store_.describe(names, rate_hz); }
    void take(const std::uint8_t* samples, std::int64_t count) override { store_.append(samples, count); }

private:
    LongCaptureStore& store_;
};

void LongCaptureBuild::read_into_store()
{
    try {
        if (source_.reads_ahead()) {
            StoreSink sink(store_);
            source_.read_whole(sink);
        } else {
            read_through_handover();
        }
        store_.finish();
        state_ = State::finished;
    } catch (const ReadCancelled&) {
        state_ = State::cancelled;
    } catch (const Failure& failure) {
        end_with(failure.text());
    } catch (const std::bad_alloc&) {
        end_with(QStringLiteral("Datei \"%1\": Zu wenig Arbeitsspeicher").arg(source_.shown_name()));
    }
}

// The reader parses, a second thread scans; throws what either threw.
void LongCaptureBuild::read_through_handover()
{
    Handover handover(store_);
    std::thread builder([&handover] { handover.append_all(); });
    try {
        source_.read_whole(handover);
    } catch (...) {
        handover.close();
        builder.join();
        throw;
    }
    handover.close();
    builder.join();
    if (const std::exception_ptr failed = handover.builder_failure())
        std::rethrow_exception(failed);
}

void LongCaptureBuild::end_with(const QString& failure)
{
    const std::lock_guard lock(mutex_);
    failure_ = failure;
    state_ = State::failed;
}

double LongCaptureBuild::fraction_read() const
{
    return state() == State::finished ? 1.0 : source_.fraction_read();
}

QString LongCaptureBuild::failure() const
{
    const std::lock_guard lock(mutex_);
    return failure_;
}

void LongCaptureBuild::cancel()
{
    if (state() == State::running)
        source_.cancel();
}

void LongCaptureBuild::wait()
{
    if (thread_.joinable())
        thread_.join();
}
