/*
 * Keeps the samples of a growing recording in an unnamed temporary file and hands them back on
 * request. append() fills pending_ up to block_samples. Each full block is deflated, or kept raw
 * when that is not smaller, and written at file_bytes_, with its Place pushed to places_.
 * read_again() cuts a range at block edges, and block() serves each piece from pending_, from the
 * one cached inflated block, or by reading and inflating it from the file. Once an open or write
 * fails, fail() fixes kept_until_; later appends are only counted, and reads past that point
 * throw.
 */
#include "files/live_recording_source.h"

#include "platform/failure.h"
#include "platform/system_error.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// Level 1: the recording comes at a few hundred kilobytes a second, and
// deflating it must take a sliver of the processor, not the most it can.
constexpr int deflate_level = 1;

// Groups digits the German way, e.g. 65536 becomes "65.536", for the German failure texts.
QString german_number(std::int64_t value)
{
    return QLocale(QLocale::German, QLocale::Germany).toString(qlonglong(value));
}

// Where the temporary file goes; named as given when it does not exist.
QString spill_folder()
{
    const QString folder = QDir::tempPath();
    // Falls back to TMPDIR only when Qt reports no temporary folder at all.
    return folder.isEmpty() ? qEnvironmentVariable("TMPDIR") : folder;
}

// A file without a name in the folder: O_TMPFILE where its file system has
// it, else one made and unlinked at once.
int open_unnamed_file(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    const int fd = ::open(path.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Only errors that mean the folder's file system lacks O_TMPFILE lead to the fallback; any
    // other error returns -1 with errno still set for the caller.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    QByteArray name = path + "/zelvorant-ansicht-XXXXXX";
    // mkostemp fills in the XXXXXX; unlinking at once leaves only the descriptor, so the file's
    // space is freed when it is closed, however the process ends.
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink(name.constData());
    return named;
}

}  // namespace

void LiveRecordingSource::CompressorFreer::operator()(libdeflate_compressor* compressor) const
{
    libdeflate_free_compressor(compressor);
}

void LiveRecordingSource::DecompressorFreer::operator()(libdeflate_decompressor* decompressor) const
{
    libdeflate_free_decompressor(decompressor);
}

LiveRecordingSource::LiveRecordingSource(const QString& shown_name) : shown_name_(shown_name)
{
    // The lock is held because open_spill() may call fail(), which writes the members that readers
    // take under mutex_.
    const std::lock_guard lock(mutex_);
    pending_.reserve(block_samples);
    open_spill();
}

LiveRecordingSource::~LiveRecordingSource() = default;

void LiveRecordingSource::open_spill()
{
    // A failed open reaches fail() with no places yet, so kept_until_ becomes 0 and no sample is
    // kept.
    file_ = UniqueFd(open_unnamed_file(spill_folder()));
    if (!file_) {
        fail(system_error_text(errno));
        return;
    }
    compressor_.reset(libdeflate_alloc_compressor(deflate_level));
    decompressor_.reset(libdeflate_alloc_decompressor());
    // Without both coders nothing can be spilled or read back, so keeping ends here as well.
    if (!compressor_ || !decompressor_)
        fail(QStringLiteral("Zu wenig Arbeitsspeicher"));
}

void LiveRecordingSource::append(const std::uint8_t* samples, std::int64_t count)
{
    const std::lock_guard lock(mutex_);
    // samples_ counts every sample, also after a failure, so samples() keeps growing and
    // read_again() can tell "not kept" from "not recorded".
    samples_ += count;
    // The loop stops as soon as a spill fails mid-append (kept_until_ becomes set), dropping the
    // rest of this call's samples.
    while (count > 0 && kept_until_ < 0) {
        // Fills only up to the block edge: with 65000 pending and 1000 given, 536 complete the
        // block, it is spilled, and the other 464 start the next one.
        const std::int64_t taken = std::min<std::int64_t>(count, block_samples - std::int64_t(pending_.size()));
        pending_.insert(pending_.end(), samples, samples + taken);
        samples += taken;
        count -= taken;
        // Only full blocks are written, so each Place holds exactly block_samples samples; block()
        // checks this after inflating and read_again() relies on it for its index arithmetic.
        if (pending_.size() == std::size_t(block_samples))
            spill_pending();
    }
}

// The full block into the file, deflated unless that would not make it
// smaller.
void LiveRecordingSource::spill_pending()
{
    // Sized to libdeflate's bound, so the compressor cannot run out of room.
    deflated_.resize(libdeflate_deflate_compress_bound(compressor_.get(), pending_.size()));
    std::size_t size = libdeflate_deflate_compress(compressor_.get(), pending_.data(), pending_.size(), deflated_.data(),
                                                   deflated_.size());
    Place place;
    place.offset = file_bytes_;
    // A result of 0 or one not smaller than the raw block means the block is stored raw, e.g.
    // noise that does not shrink is written as its 65536 bytes.
    place.deflated = size > 0 && size < pending_.size();
    if (!place.deflated)
        size = pending_.size();
    // Fits in 32 bits: size never exceeds the raw block's block_samples bytes.
    place.bytes = std::int32_t(size);
    // On a failed write fail() has already run; neither file_bytes_ nor places_ advance, so a
    // partly written block is never indexed.
    if (!write_all(place.deflated ? deflated_.data() : pending_.data(), std::int64_t(size)))
        return;
    file_bytes_ += std::int64_t(size);
    places_.push_back(place);
    pending_.clear();
}

bool LiveRecordingSource::write_all(const std::uint8_t* bytes, std::int64_t count)
{
    // pwrite at file_bytes_ places each block by its recorded offset, without relying on the
    // descriptor's position.
    std::int64_t at = file_bytes_;
    while (count > 0) {
        const ssize_t written = ::pwrite(file_.get(), bytes, std::size_t(count), off_t(at));
        if (written < 0 && errno == EINTR)
            continue;
        // A write that makes no progress is reported as a full disk rather than looping for ever.
        if (written <= 0) {
            fail(system_error_text(written < 0 ? errno : ENOSPC));
            return false;
        }
        bytes += written;
        count -= written;
        at += written;
    }
    return true;
}

// What was written stays; the block being filled and all after it are lost.
void LiveRecordingSource::fail(const QString& reason)
{
    // Only whole written blocks stay readable: after 3 blocks, kept_until_ is 3 × 65536 = 196608,
    // and the pending block is lost.
    kept_until_ = std::int64_t(places_.size()) * block_samples;
    write_failure_ = QStringLiteral("Zwischenspeicher der Ansicht in %1: %2. Die Aufzeichnung läuft weiter; was ab "
                                    "Sample %3 nicht mehr im Speicher der Ansicht ist, zeigt erst die fertige Datei.")
                         .arg(QDir::toNativeSeparators(spill_folder()), reason, german_number(kept_until_));
    // The pending samples are dropped with the block being filled, as the text above says.
    pending_ = {};
}

void LiveRecordingSource::read_again(std::int64_t first, std::int64_t end, const Take& take)
{
    const std::lock_guard lock(mutex_);
    // Checked against every sample recorded, kept or not, so a range past the recording gets its
    // own text.
    if (first < 0 || end > samples_)
        throw Failure(QStringLiteral("Aufzeichnung \"%1\": Samples bis %2 verlangt, aufgezeichnet sind %3")
                          .arg(shown_name_, german_number(end), german_number(samples_)));
    // An empty range passes even past kept_until_; the text names the first requested sample that
    // is not kept.
    if (kept_until_ >= 0 && end > kept_until_ && first < end)
        throw Failure(QStringLiteral("Aufzeichnung \"%1\": Die Samples ab %2 sind nicht zwischengespeichert; die fertige "
                                     "Datei zeigt sie")
                          .arg(shown_name_, german_number(std::max(first, kept_until_))));
    // Splits at block edges: first 70000, end 140000 gives block 1 from offset 4464 for 61072
    // samples, then block 2 from 0 for 8928.
    while (first < end) {
        const std::int64_t index = first / block_samples;
        const std::int64_t offset = first % block_samples;
        const std::int64_t count = std::min(end - first, block_samples - offset);
        // take runs with mutex_ held, and std::mutex is not recursive, so an append from take
        // would deadlock.
        take(block(index) + offset, count);
        first += count;
    }
}

// The samples of a block: the one being filled, or one read from the file.
const std::uint8_t* LiveRecordingSource::block(std::int64_t index)
{
    // The index just past the written blocks is the one still being filled; read_again()'s check
    // against samples_ keeps reads inside what it holds.
    if (index == std::int64_t(places_.size()))
        return pending_.data();
    // One block is cached, so successive pieces of the same block are read and inflated only once.
    if (index == inflated_block_)
        return inflated_.data();
    // Cleared first, so that a read or inflate that throws leaves no stale block marked as cached.
    inflated_block_ = -1;
    const Place& place = places_[std::size_t(index)];
    inflated_.resize(block_samples);
    if (place.deflated)
        deflated_.resize(std::size_t(place.bytes));
    // A raw block is read straight into inflated_; only a deflated one goes through deflated_.
    std::uint8_t* into = place.deflated ? deflated_.data() : inflated_.data();
    for (std::int64_t done = 0; done < place.bytes;) {
        const ssize_t got = ::pread(file_.get(), into + done, std::size_t(place.bytes - done), off_t(place.offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 bytes, the file ending early, is reported as an input/output error.
        if (got <= 0)
            throw Failure(QStringLiteral("Aufzeichnung \"%1\": Der Zwischenspeicher der Ansicht ist nicht lesbar: %2")
                              .arg(shown_name_, system_error_text(got < 0 ? errno : EIO)));
        done += got;
    }
    std::size_t inflated = 0;
    // A block must inflate to exactly block_samples bytes, or the cached file counts as damaged.
    if (place.deflated
        && (libdeflate_deflate_decompress(decompressor_.get(), deflated_.data(), std::size_t(place.bytes), inflated_.data(),
                                          inflated_.size(), &inflated) != LIBDEFLATE_SUCCESS
            || inflated != std::size_t(block_samples)))
        throw Failure(QStringLiteral("Aufzeichnung \"%1\": Der Zwischenspeicher der Ansicht ist beschädigt").arg(shown_name_));
    inflated_block_ = index;
    return inflated_.data();
}

std::int64_t LiveRecordingSource::samples() const
{
    const std::lock_guard lock(mutex_);
    return samples_;
}

std::int64_t LiveRecordingSource::spilled_bytes() const
{
    const std::lock_guard lock(mutex_);
    return file_bytes_;
}

QString LiveRecordingSource::write_failure() const
{
    const std::lock_guard lock(mutex_);
    return write_failure_;
}
