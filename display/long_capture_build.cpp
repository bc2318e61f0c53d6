#include "display/long_capture_build.h"

#include "platform/failure.h"

namespace {

// The source's samples into the store.
class StoreSink final : public WholeSampleSource::Sink {
public:
    explicit StoreSink(LongCaptureStore& store) : store_(store) {}
    void describe(const QStringList& names, double rate_hz) override { store_.describe(names, rate_hz); }
    void take(const std::uint8_t* samples, std::int64_t count) override { store_.append(samples, count); }

private:
    LongCaptureStore& store_;
};

}  // namespace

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
    StoreSink sink(store_);
    try {
        source_.read_whole(sink);
        store_.finish();
        state_ = State::finished;
    } catch (const ReadCancelled&) {
        state_ = State::cancelled;
    } catch (const Failure& failure) {
        const std::lock_guard lock(mutex_);
        failure_ = failure.text();
        state_ = State::failed;
    } catch (const std::bad_alloc&) {
        const std::lock_guard lock(mutex_);
        failure_ = QStringLiteral("Datei \"%1\": Zu wenig Arbeitsspeicher").arg(source_.shown_name());
        state_ = State::failed;
    }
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
