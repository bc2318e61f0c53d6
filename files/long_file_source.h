#pragma once
// A VCD, sigrok session or CSV of any length as a WholeSampleSource: read once
// whole, leaving a mark every few thousand samples, and read again from the
// nearest mark before any sample (a line's byte offset in a VCD or CSV; a
// chunk and the bytes into its inflated data in a session). The file stays
// open; a change to it (its size or modification time) or a re-read that
// comes up short fails with a German text.
#include "files/interchange.h"
#include "files/interchange_io.h"
#include "files/unique_fd.h"
#include "platform/sample_source.h"

#include <atomic>
#include <mutex>
#include <vector>

class LongFileSource final : public WholeSampleSource {
public:
    // Opens the file (an ordinary file; Failure otherwise). rate_hz and
    // channels as for stream_burst.
    LongFileSource(const QString& path, InterchangeFormat format, double rate_hz = rate_from_file,
                   const QStringList& channels = {});

    QString shown_name() const override { return shown_name_; }
    void read_whole(Sink& sink) override;
    double fraction_read() const override { return fraction_.load(std::memory_order_relaxed); }
    void cancel() override { cancelled_ = true; }
    void read_again(std::int64_t first, std::int64_t end, const Take& take) override;
    QStringList notes() const override;
    bool reads_ahead() const override { return format_ == InterchangeFormat::Sigrok; }

    // A mark at least this often, in samples (sessions: once per block read).
    static constexpr std::int64_t mark_every = 4096;

private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modified_ns = 0;
        bool operator==(const Identity&) const = default;
    };
    Identity identity_of(int fd) const;
    void check_unchanged(int fd, const QString& reason) const;
    void note_progress(double share_done, double share);
    double resolved_rate();
    UniqueFd reopen() const;

    QString shown_name_;
    InterchangeFormat format_;
    double asked_rate_;
    QStringList channels_;
    UniqueFd file_;
    Identity identity_;
    std::atomic<double> fraction_{0.0};
    std::atomic<bool> cancelled_{false};

    mutable std::mutex mutex_;  // what read_again takes from a whole read still running
    std::vector<interchange::ReadMark> marks_;
    double rate_hz_ = 0;
    QStringList notes_;
};
