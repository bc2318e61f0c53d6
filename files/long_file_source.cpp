/*
 * Serves a long interchange file by reading it whole once and re-reading any range on demand. The
 * constructor opens the file and records its identity: device, inode, size and modification time.
 * read_whole() rewinds, may first find a VCD's rate in a pass of its own, then runs the format's
 * reader. It records marks and progress and sends samples to the sink. read_again() resumes from
 * the last mark at or before the range on a descriptor of its own and stops once it has the range.
 * Both compare the identity after reading, also when the reader fails.
 */
#include "files/long_file_source.h"

#include "files/format_table.h"
#include "files/ordinary_file.h"
#include "files/vcd_format.h"
#include "platform/failure.h"
#include "platform/file_name.h"
#include "platform/system_error.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Thrown by a re-read's consumer once it has what it came for.
struct EnoughRead {};

}  // namespace

LongFileSource::LongFileSource(const QString& path, InterchangeFormat format, double rate_hz,
                               const QStringList& channels)
    : shown_name_(shown_file_name(absolute_file_name(path)))
    , format_(format)
    , asked_rate_(rate_hz)
    , channels_(channels)
    , file_(open_ordinary_file(path))
    , identity_(identity_of(file_.get()))
{
}

LongFileSource::Identity LongFileSource::identity_of(int fd) const
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        interchange::fail_in_file(shown_name_, system_error_text(errno));
    // The modification time in nanoseconds, e.g. 10 s and 5 ns gives 10000000005.
    return {status.st_dev, status.st_ino, status.st_size,
            std::int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

void LongFileSource::check_unchanged(int fd, const QString& reason) const
{
    // The defaulted == compares all four fields, so a change of file, size or time counts.
    if (!(identity_of(fd) == identity_))
        interchange::fail_in_file(shown_name_, reason);
}

// The whole read's share of the file so far: the descriptor's offset is
// where the reader (also libzip, through a copy of it) has come.
void LongFileSource::note_progress(double share_done, double share)
{
    // Checked at each block the reader takes in, so cancel() ends the read by ReadCancelled from
    // inside the reader.
    if (cancelled_.load(std::memory_order_relaxed))
        throw ReadCancelled{};
    const off_t at = ::lseek(file_.get(), 0, SEEK_CUR);
    // The share is the offset over the size at opening, at most 1; an empty file or a failed lseek
    // counts as 0. With share_done 0.5, share 0.5 and a quarter read, fraction_ becomes 0.625.
    const double part = identity_.size > 0 && at >= 0 ? std::min(1.0, double(at) / double(identity_.size)) : 0.0;
    fraction_.store(share_done + share * part, std::memory_order_relaxed);
}

// A VCD read at its own rate needs the rate that keeps its change times
// apart before its samples can be placed: a pass of its own, half the work.
double LongFileSource::resolved_rate()
{
    // Only a VCD asked to take its rate from the file needs the extra pass.
    if (format_ != InterchangeFormat::Vcd || asked_rate_ != rate_from_file)
        return asked_rate_;
    interchange::ReadTracking tracking;
    // This pass counts as the first half of the progress.
    tracking.block_read = [this] { note_progress(0.0, 0.5); };
    interchange::LineReader lines(file_.get(), shown_name_, &tracking);
    const auto rate = interchange::vcd_change_time_rate(lines);
    // Rewound, so that the main read starts again from the first byte.
    if (::lseek(file_.get(), 0, SEEK_SET) != 0)
        interchange::fail_in_file(shown_name_, system_error_text(errno));
    // No rate found leaves rate_from_file for the reader to handle.
    return rate.value_or(rate_from_file);
}

void LongFileSource::read_whole(Sink& sink)
{
    if (::lseek(file_.get(), 0, SEEK_SET) != 0)
        interchange::fail_in_file(shown_name_, system_error_text(errno));
    const double rate = resolved_rate();
    // After the VCD pass this is 0.5, so the main read fills the other half of the progress.
    const double share_done = fraction_.load();
    interchange::ReadTracking tracking;
    tracking.mark_every = mark_every;
    tracking.mark = [this](const interchange::ReadMark& mark) {
        const std::lock_guard lock(mutex_);
        // marks_ is taken under the lock, since read_again() may search it from another thread
        // while this read runs.
        marks_.push_back(mark);
    };
    tracking.block_read = [this, share_done] { note_progress(share_done, 1.0 - share_done); };
    bool described = false;
    // The sink is described once, before the first samples, with the reader's rate; rate_hz_ is
    // set too, so a re-read during this read uses that rate.
    const SampleConsumer consumer = [&](const Burst& file, const std::uint8_t* samples, qsizetype count) {
        if (!described) {
            {
                const std::lock_guard lock(mutex_);
                rate_hz_ = file.rate_hz;
            }
            sink.describe(file.names, file.rate_hz);
            described = true;
        }
        sink.take(samples, count);
    };
    QStringList notes;
    const QString changed = QStringLiteral("Die Datei wurde verändert, während sie gelesen wurde");
    Burst file;
    try {
        file = interchange::format_row(format_).read(interchange::ReadInput{file_.get(), false, shown_name_, &tracking},
                                                     rate, &notes, nullptr, &consumer, channels_);
    } catch (const Failure&) {
        // A file cut or written meanwhile fails somewhere; that is the cause.
        check_unchanged(file_.get(), changed);
        throw;
    }
    check_unchanged(file_.get(), changed);
    {
        const std::lock_guard lock(mutex_);
        rate_hz_ = file.rate_hz;
        notes_ = notes;
    }
    // A file without samples never reached the consumer, yet the sink still gets its names and
    // rate.
    if (!described)
        sink.describe(file.names, file.rate_hz);
    fraction_ = 1.0;
}

UniqueFd LongFileSource::reopen() const
{
    // A descriptor of its own on the same file (not a copy: that would share
    // the whole read's offset), also when the name now means another file.
    const QByteArray own = "/proc/self/fd/" + QByteArray::number(file_.get());
    // Opening /proc/self/fd/N gives a new open file with its own offset, so this re-read and a
    // running whole read do not move each other's position.
    UniqueFd fd(::open(own.constData(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        interchange::fail_in_file(shown_name_, system_error_text(errno));
    return fd;
}

void LongFileSource::read_again(std::int64_t first, std::int64_t end, const Take& take)
{
    // An empty range returns without touching the file.
    if (first >= end)
        return;
    const QString changed = QStringLiteral("Die Datei wurde verändert, seit sie geöffnet wurde; sie muss neu geöffnet werden");
    check_unchanged(file_.get(), changed);
    interchange::ReadTracking tracking;
    double rate = 0;
    {
        const std::lock_guard lock(mutex_);
        rate = rate_hz_;
        // upper_bound finds the first mark after first; the one before it is the last at or before
        // first. Marks at 0, 4096 and 8192 with first 5000 resume at 4096; with no such mark the
        // read starts at sample 0.
        const auto after = std::upper_bound(marks_.cbegin(), marks_.cend(), first,
                                            [](std::int64_t sample, const interchange::ReadMark& m) { return sample < m.sample; });
        if (after != marks_.cbegin())
            tracking.resume = *(after - 1);
    }
    const std::int64_t start = tracking.resume ? tracking.resume->sample : 0;
    // Clamped between 4096 and 65536: a span of 1000 samples gives 4096, one of 200000 gives
    // 65536.
    tracking.hand_on_every = qsizetype(std::clamp<std::int64_t>(end - start, mark_every, 1 << 16));
    std::int64_t at = start;
    const SampleConsumer consumer = [&](const Burst&, const std::uint8_t* samples, qsizetype count) {
        // at is the first sample of the chunk given; only its overlap with [first, end) is taken.
        // With at 4096, 4096 samples, first 5000 and end 6000, 1000 samples from offset 904 are
        // taken, at becomes 8192, and EnoughRead stops the reader.
        const std::int64_t from = std::max(at, first);
        const std::int64_t to = std::min<std::int64_t>(at + count, end);
        if (from < to)
            take(samples + (from - at), to - from);
        at += count;
        if (at >= end)
            throw EnoughRead{};
    };
    const UniqueFd fd = reopen();
    try {
        // Before the whole read has found a rate, rate_hz_ is still 0 and the rate asked for is
        // used.
        interchange::format_row(format_).read(interchange::ReadInput{fd.get(), false, shown_name_, &tracking},
                                              rate > 0 ? rate : asked_rate_, nullptr, nullptr, &consumer, channels_);
    } catch (const EnoughRead&) {
    } catch (const Failure&) {
        check_unchanged(fd.get(), changed);
        throw;
    }
    check_unchanged(fd.get(), changed);
    // The reader ended before the range did, so the file now holds fewer samples than when it was
    // read whole.
    if (at < end)
        interchange::fail_in_file(shown_name_, QStringLiteral("Die Datei ist kürzer als beim Öffnen; sie muss neu geöffnet werden"));
}

QStringList LongFileSource::notes() const
{
    const std::lock_guard lock(mutex_);
    return notes_;
}
