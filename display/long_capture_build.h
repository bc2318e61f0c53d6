#pragma once
// Builds a LongCaptureStore from a file on a thread of its own: the window
// starts it, shows fraction_read() as progress and what the store has
// ready, and may cancel it; state() says how it ended.
#include "display/long_capture_store.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class LongCaptureBuild {
public:
    enum class State { running, finished, failed, cancelled };

    // Starts reading the source (the store's own, which it reads again) into
    // the store; both outlive this.
    LongCaptureBuild(WholeSampleSource& source, LongCaptureStore& store);
    // Cancels a build still running and waits for its thread.
    ~LongCaptureBuild();
    LongCaptureBuild(const LongCaptureBuild&) = delete;
    LongCaptureBuild& operator=(const LongCaptureBuild&) = delete;

    State state() const { return state_.load(); }
    // The fraction of the file read, 0..1.
    double fraction_read() const;
    // The German text a failed build ended with.
    QString failure() const;
    void cancel();
    // Until the build ended.
    void wait();
    // Calls `ended` once the build ended: on the build's thread, or at once
    // on this one when it already has.
    void when_ended(std::function<void()> ended);

private:
    class Handover;
    class StoreSink;
    void run();
    void read_into_store();
    void read_through_handover();
    void end_with(const QString& failure);

    WholeSampleSource& source_;
    LongCaptureStore& store_;
    std::atomic<State> state_{State::running};
    mutable std::mutex mutex_;
    QString failure_;
    bool ended_ = false;
    std::function<void()> when_ended_;
    std::thread thread_;
};
