#pragma once
// What the interchange formats share: opening the file to read, reading it
// line by line through one buffer, writing through one buffer, and the
// failure texts that name the file and the line or entry.
#include "files/interchange.h"
#include "files/unique_fd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>

namespace interchange {

// The most bytes a line (VCD, CSV) may have; a longer one fails.
inline constexpr qsizetype max_line_length = 1 << 20;
// How many bytes a reader asks for at once.
inline constexpr qsizetype read_block = 1 << 16;

// "Datei "NAME", Zeile N: REASON".
[[noreturn]] void fail_at_line(const QString& shown_name, std::int64_t line, const QString& reason);
// "Datei "NAME", Eintrag "ENTRY": REASON".
[[noreturn]] void fail_at_entry(const QString& shown_name, const QString& entry, const QString& reason);
// "Datei "NAME": REASON".
[[noreturn]] void fail_in_file(const QString& shown_name, const QString& reason);

// Where a read of a file stood before a sample, so that a later read of the
// same file can go on from there without reading what lies before.
struct ReadMark {
    std::int64_t sample = 0;  // the samples before this point
    std::uint8_t levels = 0;  // VCD, CSV: the lanes' levels from `sample` on, until the file changes them
    std::int64_t offset = 0;  // VCD, CSV: the byte offset of a line; a session: bytes into a chunk's samples
    std::int64_t line = 0;    // VCD, CSV: the lines before that one
    std::int64_t row = 0;     // CSV: the rows before it
    std::int64_t row_sample = 0;  // CSV: the sample of the row before it
    qint64 chunk = 0;         // a session: the number of the chunk
};

// What a read of a file of any length does besides reading it: it leaves
// marks to go on from later, reports each block it reads (the hook may throw
// to stop the read), and can start at a mark an earlier read of the same
// file left.
struct ReadTracking {
    std::int64_t mark_every = 0;  // a mark once at least this many samples passed; 0: none
    std::function<void(const ReadMark&)> mark;
    std::function<void()> block_read;
    std::optional<ReadMark> resume;
    qsizetype hand_on_every = 0;  // samples in a block to the consumer; 0: the usual 1 Mi
};

// The lines of a file, each without its line break (LF or CR LF), read
// through one buffer; memory follows the longest line, which is bounded.
class LineReader {
public:
    LineReader(int fd, const QString& shown_name, const ReadTracking* tracking = nullptr);
    // The next line, valid until the next call; false at the end.
    bool next(QByteArrayView& line);
    // The number of the line last given, counting from 1.
    std::int64_t line_number() const { return line_number_; }
    // The byte offset in the file where the line last given begins.
    std::int64_t line_offset() const { return line_offset_; }
    const QString& shown_name() const { return shown_name_; }
    // Goes on at a byte offset where a line begins, as if `lines` lines
    // had been given before it.
    void restart_at(std::int64_t offset, std::int64_t lines);

private:
    bool fill();

    int fd_;
    QString shown_name_;
    const ReadTracking* tracking_;
    QByteArray buffer_;
    qsizetype start_ = 0;
    qsizetype end_ = 0;
    bool at_end_ = false;
    std::int64_t line_number_ = 0;
    std::int64_t buffer_offset_ = 0;  // where buffer_[0] lies in the file
    std::int64_t line_offset_ = 0;
};

// Collects bytes and writes them to fd in blocks; a failed write throws
// Failure naming the file.
class BlockWriter {
public:
    BlockWriter(int fd, const QString& shown_name);
    void append(QByteArrayView bytes)
    {
        if (buffer_.size() + bytes.size() > block_size)
            flush();
        buffer_.append(bytes);
    }
    void append(char c)
    {
        if (buffer_.size() >= block_size)
            flush();
        buffer_.append(c);
    }
    void append_number(std::int64_t value);
    void flush();
    // Bytes appended so far, written or not.
    std::int64_t appended() const { return flushed_ + buffer_.size(); }

private:
    static constexpr qsizetype block_size = 1 << 16;
    int fd_;
    std::int64_t flushed_ = 0;
    QString shown_name_;
    QByteArray buffer_;
};

// Where a reader's samples go: into the burst up to the most a read gives
// (interchange_max_samples), or, for a file of any length, in blocks to a
// consumer without a limit.
class SampleCollector {
public:
    SampleCollector(Burst& burst, const SampleConsumer* consumer);
    // The samples collected so far, handed on or not.
    std::int64_t size() const { return handed_ + samples_.size(); }
    // The most samples a read takes.
    std::int64_t limit() const;
    // A consumer takes a long run of bytes straight from the caller's
    // memory, short ones gathered in blocks.
    void append(const char* bytes, qsizetype count);
    // count times the same value.
    void append_repeated(std::int64_t count, char value);
    // Hands on what is left (at the end of a streamed read).
    void finish();
    // For a read that goes on at a mark: `handed` samples came before, and
    // blocks of `block` samples (0: the usual) go to the consumer.
    void go_on_after(std::int64_t handed, qsizetype block);

private:
    void hand_on_if_full();
    qsizetype room() const { return block_ - samples_.size(); }

    const Burst& burst_;
    QByteArray& samples_;
    const SampleConsumer* consumer_;
    std::int64_t handed_ = 0;
    qsizetype block_;
};

// Marks a read leaves on its way, one once at least `every` samples passed
// since the last.
class MarkPlacer {
public:
    explicit MarkPlacer(const ReadTracking* tracking) : tracking_(tracking) {}
    bool due(std::int64_t sample) const { return tracking_ && tracking_->mark && sample >= next_; }
    void place(const ReadMark& mark)
    {
        tracking_->mark(mark);
        next_ = mark.sample + std::max<std::int64_t>(tracking_->mark_every, 1);
    }

private:
    const ReadTracking* tracking_;
    std::int64_t next_ = 0;
};

// Which of a file's logic channels go on lanes 1..8: those the user chose
// (by their number in the file, counted from 1 — a VCD's and a CSV's logic
// channels in their order, a session's probe numbers — or by name), lane k
// for the k-th chosen; without a choice the first eight, in the file's order.
class ChannelChoice {
public:
    explicit ChannelChoice(const QStringList& chosen = {});
    bool chosen() const { return !chosen_.isEmpty(); }
    // The lane of the file's logic channel `number` named `name`, or -1.
    int lane_of(int number, const QString& name);
    // Throws Failure naming the file when a chosen channel is not in it.
    void check_all_found(const QString& shown_name) const;

private:
    QStringList chosen_;
    QList<bool> found_;
    int next_lane_ = 0;
};

// Adds a note (when notes is given).
inline void note(QStringList* notes, const QString& text)
{
    if (notes)
        notes->append(text);
}

// What a reader of another tool's file leaves out, worded alike in every
// format (German). Names are listed up to 20, then "… (n weitere)".
QString listed_names(const QStringList& names);
// The channels beyond the first 8.
QString dropped_channels_note(const QStringList& names);
// Analog data, which a burst cannot hold; `what` names it as the format
// does ("Spalten", "Variablen", "Kanäle", "Werte").
QString skipped_analog_note(const QString& what, const QStringList& names);
// The samples beyond the first `kept`; the rest of the file is not read.
QString dropped_samples_note(std::int64_t kept);

// The burst's name for channel c, the default where it has none.
QString channel_name(const QStringList& names, int c);

}  // namespace interchange
