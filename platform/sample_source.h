#pragma once
// A capture of any length as blocks of samples, one byte per sample (bit c =
// lane c), read again in parts: the long capture store reads the blocks it
// dropped through it, and the decoders read it in order, without knowing
// where the samples are kept. A file is read once whole first, which builds
// the store (WholeSampleSource; files/long_file_source.h); a recording in
// progress hands its samples to the store itself and keeps them for reading
// again (files/live_recording_source.h).
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// Thrown out of a whole read that was cancelled.
struct ReadCancelled {};

class SampleSource {
public:
    using Take = std::function<void(const std::uint8_t* samples, std::int64_t count)>;

    virtual ~SampleSource() = default;
    // How failure texts name the source ("messung.sr").
    virtual QString shown_name() const = 0;
    // Samples [first, end) again, in order, in blocks to take; from any
    // thread, for samples the store was given. Throws Failure (German) when
    // the source changed since or gives fewer samples than before.
    virtual void read_again(std::int64_t first, std::int64_t end, const Take& take) = 0;
};

// A source whose samples are all there to be read once whole, in order,
// before they are read again: a file.
class WholeSampleSource : public SampleSource {
public:
    // Where a whole read's samples go.
    class Sink {
    public:
        virtual ~Sink() = default;
        // Once, before the first samples: the lanes' names (8) and the rate.
        virtual void describe(const QStringList& names, double rate_hz) = 0;
        virtual void take(const std::uint8_t* samples, std::int64_t count) = 0;
    };

    // Reads every sample once, in order. Throws Failure (German) for a
    // source that cannot be read or changed while it was read, and
    // ReadCancelled after cancel(). read_again may run meanwhile, for the
    // samples given so far.
    virtual void read_whole(Sink& sink) = 0;
    // The fraction of the source that read_whole has read, 0..1; any thread.
    virtual double fraction_read() const = 0;
    // Makes read_whole stop soon with ReadCancelled; any thread.
    virtual void cancel() = 0;
    // What read_whole left out, worded for the user (German); after it.
    virtual QStringList notes() const = 0;
    // Whether read_whole does its own work on threads of its own (a
    // session's chunks inflated ahead): its sink may then take its time on
    // the reading thread; otherwise a reader that parses on its one thread
    // is best not kept waiting.
    virtual bool reads_ahead() const { return false; }
};
