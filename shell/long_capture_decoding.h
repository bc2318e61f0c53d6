#pragma once
// The long-capture window's decoders run over its file on a thread of their
// own: the file is streamed again through its reader (never held in
// memory) into the decoders, and the frames are handed back on the GUI
// thread. A new decoding cancels the one before; only the newest is handed
// back. How far it got is fraction_done().
#include "decode/samples_decoding.h"
#include "platform/sample_source.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class LongCaptureDecoding : public QObject {
    Q_OBJECT
public:
    // A decoding, or the German text of why the file could not be read.
    using Done = std::function<void(std::shared_ptr<const decode::SamplesDecoding>, const QString& failure)>;
    explicit LongCaptureDecoding(Done done);
    ~LongCaptureDecoding() override;

    // Decodes samples [0, samples) of the source, which must outlive this.
    void start(SampleSource& source, std::int64_t samples, std::vector<decode::DecoderChoice> choices, double rate_hz);
    void cancel();
    bool running() const { return running_; }
    double fraction_done() const;

private:
    struct Run {
        std::atomic<bool> cancelled{false};
        std::atomic<std::int64_t> done{0};
        std::int64_t samples = 0;
    };
    void stop_worker();

    Done done_;
    std::thread worker_;
    std::shared_ptr<Run> run_;
    unsigned generation_ = 0;
    bool running_ = false;
};
