#pragma once
// The window's decoders run on a thread of their own, so that a long burst
// never holds up the window. One decoding at a time: a new one cancels the
// one before, and only the newest one's result is handed back, on the GUI
// thread.
#include "decode/samples_decoding.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class BurstDecoding : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(std::shared_ptr<const decode::SamplesDecoding>)>;
    explicit BurstDecoding(Done done);
    // Cancels what runs and waits for its thread.
    ~BurstDecoding() override;

    void start(QByteArray samples, std::vector<decode::DecoderChoice> choices, double rate_hz);
    // Drops what runs: nothing is handed back for it.
    void cancel();
    bool running() const { return running_; }

private:
    void stop_worker();

    Done done_;
    std::thread worker_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    unsigned generation_ = 0;
    bool running_ = false;
};
