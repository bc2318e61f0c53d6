#pragma once
// A capture of any length as blocks of samples, one byte per sample (bit c =
// lane c): read once whole, in order, and later again in parts. The long
// capture store reads through it without knowing the file's format; the
// formats' readers provide it (files/long_file_source.h).
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// Thrown out of a whole read that was cancelled.
struct ReadCancelled {};

class SampleSource {
public:
    // Where a whole read's samples go.
    class Sink {
    public:
        virtual ~Sink() = default;
        // Once, before the first samples: the lanes' names (8) and the rate.
        virtual void describe(const QStringList& names, double rate_hz) = 0;
        virtual void take(const std::uint8_t* samples, std::int64_t count) = 0;
    };
    using Take = std::function<void(const std::uint8_t* samples, std::int64_t count)>;

    virtual ~SampleSource() = default;
    // How failure texts name the source ("messung.sr").
    virtual QString shown_name() const = 0;
    // Reads every sample once, in order. Throws Failure (German) for a
    // source that cannot be read or changed while it was read, and
    // ReadCancelled after cancel().
    virtual void read_whole(Sink& sink) = 0;
    // The fraction of the source that read_whole has read, 0..1; any thread.
    virtual double fraction_read() const = 0;
    // Makes read_whole stop soon with ReadCancelled; any thread.
    virtual void cancel() = 0;
    // Samples [first, end) again, in order, in blocks to take; from any
    // thread, also while read_whole runs, for samples it has given. Throws
    // Failure (German) when the source changed since it was read or gives
    // fewer samples than before.
    virtual void read_again(std::int64_t first, std::int64_t end, const Take& take) = 0;
    // What read_whole left out, worded for the user (German); after it.
    virtual QStringList notes() const = 0;
};
