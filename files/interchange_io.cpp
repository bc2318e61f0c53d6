/*
 * Shared machinery for the interchange readers and writers: failure texts, a line reader, a block
 * writer, a sample collector, notes about dropped data, and the channel choice. LineReader keeps
 * one buffer whose unread bytes lie between start_ and end_. next() searches them for a line break
 * and calls fill() for more; fill() first slides the unread bytes to the front and keeps
 * buffer_offset_ as the file offset of buffer_[0]. SampleCollector either grows the burst's own
 * samples or, with a consumer, hands them on in blocks, and counts handed_ so that size() covers
 * both. ChannelChoice maps a file's channels to lanes by choice, or by order when nothing is
 * chosen.
 */
#include "files/interchange_io.h"

#include "files/interchange.h"
#include "platform/channel_name.h"
#include "platform/failure.h"
#include "platform/file_io.h"
#include "platform/messages.h"
#include "platform/system_error.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <unistd.h>

namespace interchange {

// Each of these three throws Failure and never returns. The line number is shown exactly as the
// caller passes it.
void fail_at_line(const QString& shown_name, std::int64_t line, const QString& reason)
{
    throw Failure(QStringLiteral("Datei \"%1\", Zeile %2: %3").arg(shown_name).arg(line).arg(reason));
}

void fail_at_entry(const QString& shown_name, const QString& entry, const QString& reason)
{
    throw Failure(QStringLiteral("Datei \"%1\", Eintrag \"%2\": %3").arg(shown_name, entry, reason));
}

void fail_in_file(const QString& shown_name, const QString& reason)
{
    throw Failure(QStringLiteral("Datei \"%1\": %2").arg(shown_name, reason));
}

LineReader::LineReader(int fd, const QString& shown_name, const ReadTracking* tracking)
    : fd_(fd)
    , shown_name_(shown_name)
    , tracking_(tracking)
{
    // The buffer starts at one read_block; fill() grows it only while a line is longer than what
    // is held.
    buffer_.resize(read_block);
}

void LineReader::restart_at(std::int64_t offset, std::int64_t lines)
{
    // This needs a seekable descriptor; a failed seek fails with the system's text. After it the
    // window is empty, so the next line comes from offset, numbered from lines + 1.
    if (::lseek(fd_, off_t(offset), SEEK_SET) != off_t(offset))
        fail_in_file(shown_name_, system_error_text(errno));
    start_ = 0;
    end_ = 0;
    at_end_ = false;
    buffer_offset_ = offset;
    line_offset_ = offset;
    line_number_ = lines;
}

// Moves what is left to the front and reads one more block behind it.
bool LineReader::fill()
{
    if (at_end_)
        return false;
    // Sliding the unread bytes to the front keeps memory bounded by the longest line. With start_
    // 100 and end_ 150, 50 bytes move and buffer_offset_ grows by 100.
    if (start_ > 0) {
        std::memmove(buffer_.data(), buffer_.constData() + start_, static_cast<std::size_t>(end_ - start_));
        end_ -= start_;
        buffer_offset_ += start_;
        start_ = 0;
    }
    // This makes room for a full read_block behind end_.
    if (buffer_.size() - end_ < read_block)
        buffer_.resize(end_ + read_block);
    for (;;) {
        const ssize_t got = read_some(fd_, buffer_.data() + end_, static_cast<std::size_t>(read_block));
        if (got < 0)
            fail_in_file(shown_name_, QString::fromUtf8(messages::stream_read_error));
        // Once a read gives 0 bytes, at_end_ makes every later fill() return false without
        // reading.
        if (got == 0)
            at_end_ = true;
        end_ += got;
        // The hook runs after every read, including the one that finds the end, and may throw to
        // stop the read.
        if (tracking_ && tracking_->block_read)
            tracking_->block_read();
        return got > 0;
    }
}

bool LineReader::next(QByteArrayView& line)
{
    qsizetype searched = start_;
    for (;;) {
        const void* found = std::memchr(buffer_.constData() + searched, '\n', static_cast<std::size_t>(end_ - searched));
        if (found) {
            const qsizetype stop = static_cast<const char*>(found) - buffer_.constData();
            qsizetype length = stop - start_;
            // A CR right before the LF is dropped, so CR LF lines come out like LF lines.
            if (length > 0 && buffer_[stop - 1] == '\r')
                --length;
            line = QByteArrayView(buffer_.constData() + start_, length);
            line_offset_ = buffer_offset_ + start_;
            start_ = stop + 1;
            ++line_number_;
            return true;
        }
        // This check runs only when no break was found, and fails naming the line being read,
        // which is one past the last line given.
        if (end_ - start_ > max_line_length)
            fail_at_line(shown_name_, line_number_ + 1, QStringLiteral("Die Zeile ist länger als %1 Bytes").arg(max_line_length));
        // The window may move to the front in fill(), so the search position is kept relative to
        // start_. It resumes after the bytes already searched instead of scanning them again.
        searched = end_ - start_;
        if (!fill()) {
            // A final line without a break is still given; a file ending in a break gives no extra
            // empty line.
            if (end_ == start_)
                return false;
            qsizetype length = end_ - start_;
            if (buffer_[end_ - 1] == '\r')
                --length;
            line = QByteArrayView(buffer_.constData() + start_, length);
            line_offset_ = buffer_offset_ + start_;
            start_ = end_;
            ++line_number_;
            return true;
        }
        searched = start_ + searched;
    }
}

BlockWriter::BlockWriter(int fd, const QString& shown_name)
    : fd_(fd)
    , shown_name_(shown_name)
{
    buffer_.reserve(block_size);
}

void BlockWriter::append_number(std::int64_t value)
{
    // 24 chars hold any int64 in decimal (at most 20 with the sign), and to_chars uses no locale.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    append(QByteArrayView(digits, result.ptr - digits));
}

void BlockWriter::flush()
{
    // The file was made: a write that fails says so, with how far it came.
    if (!write_all(fd_, buffer_.constData(), static_cast<std::size_t>(buffer_.size())))
        fail_in_file(shown_name_, QStringLiteral("Schreiben fehlgeschlagen nach %1 Bytes (%2)")
                                      .arg(flushed_)
                                      .arg(system_error_text(errno)));
    flushed_ += buffer_.size();
    buffer_.clear();
}

namespace {

constexpr qsizetype collector_block = 1 << 20;
// A reader's block at least this long goes to the consumer as it is: no
// copy, and the consumer reads it while it is still in the cache.
constexpr qsizetype handed_as_is = 1 << 14;

}  // namespace

SampleCollector::SampleCollector(Burst& burst, const SampleConsumer* consumer)
    : burst_(burst), samples_(burst.samples), consumer_(consumer), block_(collector_block)
{
}

void SampleCollector::go_on_after(std::int64_t handed, qsizetype block)
{
    handed_ = handed;
    // A block of 0, or below, means the usual collector_block of 1 MiB.
    block_ = block > 0 ? block : collector_block;
}

std::int64_t SampleCollector::limit() const
{
    // With a consumer the limit is 2^60, so in effect there is none; into memory it is
    // interchange_max_samples. append() does not check this itself.
    return consumer_ ? std::int64_t(1) << 60 : std::int64_t(interchange_max_samples);
}

void SampleCollector::append(const char* bytes, qsizetype count)
{
    if (consumer_ && count >= handed_as_is) {
        // What was gathered earlier must reach the consumer before the long run does, to keep the
        // samples in order.
        finish();  // what came before, in order
        (*consumer_)(burst_, reinterpret_cast<const std::uint8_t*>(bytes), count);
        handed_ += count;
        return;
    }
    while (count > 0) {
        // With a consumer, short runs are cut to fill exactly one block: with block_ 1 MiB, 10
        // bytes of room and count 100, 10 bytes complete the block, it is handed on, and 90 start
        // the next. Without a consumer the whole run goes into the burst.
        const qsizetype part = consumer_ ? std::min(count, room()) : count;
        samples_.append(bytes, part);
        bytes += part;
        count -= part;
        hand_on_if_full();
    }
}

void SampleCollector::append_repeated(std::int64_t count, char value)
{
    while (count > 0) {
        // This works like append(): without a consumer the whole count goes into the burst in one
        // append.
        const qsizetype part = qsizetype(consumer_ ? std::min<std::int64_t>(count, room()) : count);
        samples_.append(part, value);
        count -= part;
        hand_on_if_full();
    }
}

void SampleCollector::hand_on_if_full()
{
    if (consumer_ && samples_.size() >= block_)
        finish();
}

void SampleCollector::finish()
{
    // This does nothing without a consumer or with nothing gathered. handed_ grows by what is
    // handed on, so size() stays the same.
    if (!consumer_ || samples_.isEmpty())
        return;
    (*consumer_)(burst_, reinterpret_cast<const std::uint8_t*>(samples_.constData()), samples_.size());
    handed_ += samples_.size();
    samples_.clear();
}

QString listed_names(const QStringList& names)
{
    constexpr int most = 20;
    // For 23 names, 20 are listed, then "… (3 weitere)".
    QStringList shown = names.mid(0, most);
    if (names.size() > most)
        shown.append(QStringLiteral("… (%1 weitere)").arg(names.size() - most));
    return shown.join(QStringLiteral(", "));
}

QString dropped_channels_note(const QStringList& names)
{
    return QStringLiteral("Nur die ersten 8 Kanäle werden übernommen; weggelassen: %1").arg(listed_names(names));
}

QString skipped_analog_note(const QString& what, const QStringList& names)
{
    return QStringLiteral("Analoge %1 werden ausgelassen: %2").arg(what, listed_names(names));
}

QString dropped_samples_note(std::int64_t kept)
{
    return QStringLiteral("Nur die ersten %1 Abtastwerte werden übernommen; der Rest der Datei wird nicht gelesen")
        .arg(kept);
}

QString channel_name(const QStringList& names, int c)
{
    // A missing or empty name falls back to the default name for that lane.
    if (c < names.size() && !names[c].isEmpty())
        return names[c];
    return default_channel_name(c);
}

// At most eight choices are kept, with one found flag per chosen lane.
ChannelChoice::ChannelChoice(const QStringList& chosen) : chosen_(chosen.mid(0, 8)), found_(chosen_.size(), false) {}

int ChannelChoice::lane_of(int number, const QString& name)
{
    if (!chosen()) {
        // The first eight, as the file has them.
        return next_lane_ < 8 ? next_lane_++ : -1;
    }
    // A number names the channel at that place before a name is looked at:
    // sigrok's files call their channels "0".."7".
    const QString text = QString::number(number);
    for (qsizetype lane = 0; lane < chosen_.size(); ++lane) {
        // Each chosen entry takes at most one channel, because a found lane is skipped from then
        // on.
        if (!found_[lane] && chosen_[lane] == text) {
            found_[lane] = true;
            return int(lane);
        }
    }
    for (qsizetype lane = 0; lane < chosen_.size(); ++lane) {
        // An empty name never matches, even if a chosen entry is empty.
        if (!found_[lane] && chosen_[lane] == name && !name.isEmpty()) {
            found_[lane] = true;
            return int(lane);
        }
    }
    return -1;
}

void ChannelChoice::check_all_found(const QString& shown_name) const
{
    for (qsizetype lane = 0; lane < chosen_.size(); ++lane) {
        // This fails at the first chosen lane, in lane order, that no channel of the file took.
        if (!found_[lane])
            fail_in_file(shown_name, QStringLiteral("Einen Kanal \"%1\" gibt es nicht (eine Nummer unter den "
                                                    "Logikkanälen der Datei, ab 1, oder ein Name)")
                                         .arg(chosen_[lane]));
    }
}

}  // namespace interchange
