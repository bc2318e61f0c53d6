/*
 * Writes and reads sigrok sessions, which are zip archives. SessionStream gathers appended samples
 * into chunks of stream_chunk_bytes and deflates each whole into an entry after the "version" and
 * "metadata" entries; finish writes the central directory and, where sizes or offsets need it, the
 * zip64 records. SessionReader opens an archive through libzip, checks the version, parses the
 * metadata, maps enabled logic probes to lanes, and then reads the chunks in number order into a
 * SampleCollector, one byte per sample. Each chunk is either inflated whole (later chunks possibly
 * ahead on other threads) or streamed. With ReadTracking, marks are left during the read and a
 * later read can resume from one.
 */
#include "files/sigrok_session.h"

#include "files/chunk_inflation.h"
#include "files/format_table.h"
#include "files/interchange_io.h"
#include "platform/file_io.h"
#include "platform/system_error.h"

#include <QMap>
#include <QRegularExpression>

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

namespace interchange {

namespace {

// entry_text refuses a metadata entry larger than this (1 MiB) rather than reading it all.
constexpr qsizetype max_metadata_bytes = 1 << 20;
// A deflated sample chunk up to this size is inflated whole, in one call
// (about twice as fast as a stream of blocks, with a faster checksum); a
// larger one, or one another way compressed, is read as a stream.
constexpr zip_uint64_t max_whole_chunk = 4 << 20;
constexpr int max_unit_size = 4096;  // bytes per sample; 32,768 channels
// Used both as the capturefile value in the metadata and as the prefix of the chunk entries,
// "logic-1-1", "logic-1-2" and so on.
constexpr const char* capture_name = "logic-1";

// Rounds to whole hertz and uses the largest unit that divides the result exactly. For example,
// 2.5e6 is not a whole number of MHz but is 2500 kHz, so it becomes "2500 kHz"; 1e9 becomes "1
// GHz".
QByteArray samplerate_value(double rate_hz)
{
    const auto hz = static_cast<long long>(std::llround(rate_hz));
    if (hz >= 1000000000 && hz % 1000000000 == 0)
        return QByteArray::number(hz / 1000000000) + " GHz";
    if (hz >= 1000000 && hz % 1000000 == 0)
        return QByteArray::number(hz / 1000000) + " MHz";
    if (hz >= 1000 && hz % 1000 == 0)
        return QByteArray::number(hz / 1000) + " kHz";
    return QByteArray::number(hz) + " Hz";
}

// zip_discard frees the archive without writing anything back, which is all a read needs.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

// Builds a temporary zip_error_t only to get libzip's text for a code from zip_fdopen; the text is
// copied into the QString before the error is finished.
QString zip_error_text(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

}  // namespace

namespace {

// Always declares eight probes and unitsize=1, because the writer stores one byte per sample.
// Names go out as probe1..probe8 for channels 0..7. Line breaks in a name become spaces, so "A\nB"
// is written as "A B" and cannot start a new metadata line.
QByteArray session_metadata(const QStringList& names, double rate_hz)
{
    QByteArray metadata = "[global]\nsigrok version=0.5.2\n\n[device 1]\ncapturefile=" + QByteArray(capture_name)
                          + "\ntotal probes=8\nsamplerate=" + samplerate_value(rate_hz) + "\ntotal analog=0\n";
    for (int c = 0; c < 8; ++c) {
        QByteArray name = channel_name(names, c).toUtf8();
        name.replace('\n', ' ').replace('\r', ' ');
        metadata += "probe" + QByteArray::number(c + 1) + "=" + name + "\n";
    }
    return metadata + "unitsize=1\n";
}

// Little-endian fields of the zip headers.
void put16(QByteArray& out, std::uint32_t value)
{
    // Low byte first; for example 0x0800 is written as the bytes 00 08.
    out.append(char(value & 0xff)).append(char((value >> 8) & 0xff));
}
void put32(QByteArray& out, std::uint32_t value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}
void put64(QByteArray& out, std::uint64_t value)
{
    put32(out, std::uint32_t(value & 0xffffffffu));
    put32(out, std::uint32_t(value >> 32));
}

// Any offset, count or size at or above this is written as this marker, with the real value in a
// zip64 field or record.
constexpr std::uint32_t zip32_limit = 0xffffffffu;
constexpr std::uint16_t dos_date_1980 = 0x21;  // 1980-01-01, no time

// The fields an entry's local and central headers share, from the flags to
// the name's length: UTF-8 names, deflate, the fixed date, the checksum and
// both sizes in 32 bits (larger ones go in the central header's zip64 field).
void put_shared_fields(QByteArray& header, std::uint32_t crc, std::uint64_t compressed, std::uint64_t size,
                       qsizetype name_size)
{
    put16(header, 0x0800);  // names in UTF-8
    put16(header, 8);       // deflate
    // The modification time is 0, so with the fixed date every entry carries the same stamp
    // whatever the clock says.
    put16(header, 0);
    put16(header, dos_date_1980);
    put32(header, crc);
    put32(header, std::uint32_t(compressed));
    put32(header, std::uint32_t(size));
    put16(header, std::uint32_t(name_size));
}

}  // namespace

// The version and metadata entries are written at once, so they come before any sample chunk in
// the file.
SessionStream::SessionStream(BlockWriter& out, const QStringList& names, double rate_hz, const QString& shown_name)
    : out_(out), shown_name_(shown_name)
{
    chunk_.reserve(stream_chunk_bytes);
    add_entry("version", QByteArrayView("2"));
    add_entry("metadata", session_metadata(names, rate_hz));
}

SessionStream::~SessionStream() = default;

// Fills the current chunk and writes it each time it is full. For example, with 10 bytes of room
// left and 25 appended, 10 complete the chunk and it is written, and 15 start the next. A count of
// 0 writes nothing.
void SessionStream::append(const std::uint8_t* samples, qsizetype count)
{
    while (count > 0) {
        const qsizetype taken = std::min(count, stream_chunk_bytes - chunk_.size());
        chunk_.append(reinterpret_cast<const char*>(samples), taken);
        samples += taken;
        count -= taken;
        if (chunk_.size() == stream_chunk_bytes)
            write_chunk();
    }
}

// Chunks are numbered from 1, the numbers that read_samples orders by.
void SessionStream::write_chunk()
{
    ++chunks_;
    add_entry(capture_name + QByteArray("-") + QByteArray::number(chunks_), chunk_);
    chunk_.clear();
    out_.flush();  // each chunk on disk as it fills
}

// The entry is written at once: its local header, its name, then its deflated data. deflated_ is
// kept between calls so that the buffer is not reallocated for every chunk.
void SessionStream::add_entry(const QByteArray& name, QByteArrayView data)
{
    // Raw deflate (method 8); the whole entry at once, so the local header
    // knows its sizes.
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        fail_in_file(shown_name_, QStringLiteral("Das Zip-Archiv kann nicht erstellt werden: zlib"));
    // deflateBound gives room for the worst case, so the single deflate call with Z_FINISH can
    // complete; anything short of Z_STREAM_END is treated as a failure.
    deflated_.resize(qsizetype(deflateBound(&zs, uLong(data.size()))));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(deflated_.data());
    zs.avail_out = uInt(deflated_.size());
    const int result = deflate(&zs, Z_FINISH);
    const qsizetype compressed = qsizetype(zs.total_out);
    deflateEnd(&zs);
    if (result != Z_STREAM_END)
        fail_in_file(shown_name_, QStringLiteral("Das Zip-Archiv kann nicht erstellt werden: zlib"));

    // The offset is the byte count before the local header is appended, which is where the header
    // starts; the central directory points back to it.
    Entry entry{name, std::uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()))),
                std::uint64_t(compressed), std::uint64_t(data.size()), std::uint64_t(out_.appended())};
    QByteArray header;
    // The zip local file header signature.
    put32(header, 0x04034b50);
    put16(header, 20);  // version needed: deflate
    put_shared_fields(header, entry.crc, entry.compressed, entry.size, name.size());
    // The local header has no extra field; the offset only ever needs zip64 in the central header.
    put16(header, 0);
    out_.append(header);
    out_.append(name);
    out_.append(QByteArrayView(deflated_.constData(), compressed));
    // One small record per entry is kept for the central directory, so this list grows with the
    // number of chunks, not with the bytes.
    entries_.push_back(entry);
}

void SessionStream::finish()
{
    // The last chunk, and an empty session's one empty chunk.
    if (!chunk_.isEmpty() || chunks_ == 0)
        write_chunk();
    // Frees the compression buffer once the last entry is written.
    deflated_ = QByteArray();
    const std::uint64_t directory_start = std::uint64_t(out_.appended());
    for (const Entry& entry : entries_) {
        // An entry that starts at 4 GiB or later gets the 32-bit marker as its offset, version 45,
        // and a zip64 extra field holding the real offset.
        const bool far = entry.offset >= zip32_limit;
        QByteArray header;
        put32(header, 0x02014b50);
        put16(header, 0x0300 | 45);  // made on Unix, zip 4.5 (zip64)
        put16(header, far ? 45 : 20);
        put_shared_fields(header, entry.crc, entry.compressed, entry.size, entry.name.size());
        // The extra field is 12 bytes: a 2-byte tag, a 2-byte size and the 8-byte offset.
        put16(header, far ? 12 : 0);
        put16(header, 0);  // comment
        put16(header, 0);  // disk
        put16(header, 0);  // internal attributes
        // External attributes carry the Unix mode in their high 16 bits: a regular file,
        // rw-r--r--.
        put32(header, 0100644u << 16);
        put32(header, far ? zip32_limit : std::uint32_t(entry.offset));
        header.append(entry.name);
        if (far) {
            // Zip64 extended information (tag 1) with 8 data bytes: only the offset, since the
            // sizes stay in 32 bits.
            put16(header, 0x0001);
            put16(header, 8);
            put64(header, entry.offset);
        }
        out_.append(header);
    }
    const std::uint64_t directory_end = std::uint64_t(out_.appended());
    const std::uint64_t directory_size = directory_end - directory_start;
    const std::uint64_t count = entries_.size();
    // Zip64 end records are needed when the entry count does not fit in 16 bits or the directory's
    // start or size does not fit in 32. For example, 70,000 entries set zip64 even in a small
    // file.
    const bool zip64 = count >= 0xffff || directory_start >= zip32_limit || directory_size >= zip32_limit;
    QByteArray end;
    if (zip64) {
        // The zip64 end of central directory record, whose size field of 44 counts the bytes after
        // that field. It is followed by its locator, which points back to directory_end, the place
        // where this record starts.
        put32(end, 0x06064b50);
        put64(end, 44);
        put16(end, 45);
        put16(end, 45);
        put32(end, 0);
        put32(end, 0);
        put64(end, count);
        put64(end, count);
        put64(end, directory_size);
        put64(end, directory_start);
        put32(end, 0x07064b50);
        put32(end, 0);
        put64(end, directory_end);
        put32(end, 1);
    }
    // The classic end record; under zip64 its 0xffff and 0xffffffff markers send readers to the
    // zip64 record.
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, zip64 ? 0xffff : std::uint32_t(count));
    put16(end, zip64 ? 0xffff : std::uint32_t(count));
    put32(end, zip64 ? zip32_limit : std::uint32_t(directory_size));
    put32(end, zip64 ? zip32_limit : std::uint32_t(directory_start));
    put16(end, 0);
    out_.append(end);
    // Clearing the list makes a second finish write an empty directory instead of repeating
    // entries.
    entries_.clear();
}

namespace {

// Each optional stays unset when the device section does not have its key; read_samples and apply
// then fall back to defaults.
struct Metadata {
    QByteArray capture_file;
    std::optional<int> total_probes;
    std::optional<int> unit_size;
    std::optional<double> rate_hz;
    QMap<int, QString> probe_names;   // the enabled logic channels, by number (1..)
    QMap<int, QString> analog_names;  // the analog channels, by number
};

// One lane's source: bit `bit` of byte `byte` of each sample unit.
struct LaneSource {
    // lanes_of puts the chosen bit at bit position `lane` of the result.
    int lane = 0;
    int byte = 0;
    int bit = 0;
};

// Accepts a decimal number with an optional k, M or G prefix and an optional "Hz", in any case:
// "2.5 MHz" gives 2.5e6 and "100" gives 100. Because of toLower, "1m" means 1e6, not a thousandth.
// Zero, or a number that overflows to infinity, gives nullopt.
std::optional<double> parse_rate(const QByteArray& text)
{
    static const QRegularExpression form(QStringLiteral("^\\s*([0-9]+(?:\\.[0-9]*)?)\\s*([kKmMgG]?)(?:[hH][zZ])?\\s*$"));
    const auto match = form.match(QString::fromUtf8(text));
    if (!match.hasMatch())
        return std::nullopt;
    double rate = match.captured(1).toDouble();
    const QString prefix = match.captured(2).toLower();
    if (prefix == QLatin1String("k"))
        rate *= 1e3;
    else if (prefix == QLatin1String("m"))
        rate *= 1e6;
    else if (prefix == QLatin1String("g"))
        rate *= 1e9;
    if (!(rate > 0) || !std::isfinite(rate))
        return std::nullopt;
    return rate;
}

// Made for a single read: read() moves the burst out.
class SessionReader {
public:
    // burst_ is declared before samples_, so it is already constructed when samples_ takes a
    // reference to it.
    SessionReader(const QString& shown_name, double rate_hz, QStringList* notes, ReadDetails* details,
                  const SampleConsumer* consumer, const QStringList& channels, const ReadTracking* tracking)
        : choice_(channels)
        , shown_name_(shown_name)
        , notes_(notes)
        , details_(details)
        , samples_(burst_, consumer)
        , tracking_(tracking)
        , marks_(tracking)
    {
        if (tracking && tracking->hand_on_every > 0)
            samples_.go_on_after(0, tracking->hand_on_every);
        // The given rate stays only if the metadata names none; apply replaces it otherwise.
        burst_.rate_hz = rate_hz;
        burst_.names = default_channel_names();
    }

    // The steps run in a fixed order: the version and metadata must be known before any samples,
    // and samples_.finish comes only after every chunk is read.
    Burst read(UniqueFd file)
    {
        int code = 0;
        // The archive owns (and closes) a copy of the descriptor once open.
        const int copy = ::fcntl(file.get(), F_DUPFD_CLOEXEC, 0);
        Archive archive(copy >= 0 ? zip_fdopen(copy, ZIP_RDONLY, &code) : nullptr);
        if (!archive) {
            if (copy >= 0)
                ::close(copy);
            fail_in_file(shown_name_, QStringLiteral("Kein gültiges Zip-Archiv (%1)").arg(zip_error_text(code)));
        }
        // archive_ is a plain pointer that is valid only while `archive` lives, that is, until
        // read returns.
        archive_ = archive.get();

        // Only versions "1" and "2" are read; the message shows at most 20 characters of a foreign
        // version.
        const QByteArray version = entry_text("version", 64).trimmed();
        if (version != "1" && version != "2")
            fail_at_entry(shown_name_, QStringLiteral("version"),
                          QStringLiteral("Version \"%1\" wird nicht unterstützt").arg(QString::fromUtf8(version.left(20))));
        const Metadata metadata = parse_metadata(entry_text("metadata", max_metadata_bytes));
        apply(metadata);
        read_samples(metadata);
        samples_.finish();
        return std::move(burst_);
    }

private:
    std::optional<zip_uint64_t> index_of(const char* name) const
    {
        const zip_int64_t index = zip_name_locate(archive_, name, 0);
        if (index < 0)
            return std::nullopt;
        return static_cast<zip_uint64_t>(index);
    }

    // Failures are reported with libzip's text for the archive.
    Entry open(zip_uint64_t index, const QString& name) const
    {
        Entry entry(zip_fopen_index(archive_, index, 0));
        if (!entry)
            fail_at_entry(shown_name_, name, QStringLiteral("Nicht lesbar (%1)").arg(QString::fromUtf8(zip_strerror(archive_))));
        return entry;
    }

    // Reads into buffer up to its size; the bytes read.
    qsizetype read_some(zip_file_t* entry, char* buffer, qsizetype size, const QString& name) const
    {
        const zip_int64_t got = zip_fread(entry, buffer, static_cast<zip_uint64_t>(size));
        if (got < 0)
            fail_at_entry(shown_name_, name, QStringLiteral("Nicht lesbar (%1)").arg(QString::fromUtf8(zip_file_strerror(entry))));
        return qsizetype(got);
    }

    // The buffer grows one read_block at a time but never beyond most + 1 bytes, so an entry even
    // one byte too long is caught without reading all of it. For example, with most 64 the buffer
    // stops at 65 bytes, and a 65th byte fails.
    QByteArray entry_text(const char* name, qsizetype most) const
    {
        const QString shown = QString::fromLatin1(name);
        const auto index = index_of(name);
        if (!index)
            fail_in_file(shown_name_, QStringLiteral("Der Eintrag \"%1\" fehlt; keine sigrok-Sitzung").arg(shown));
        const Entry entry = open(*index, shown);
        QByteArray text;
        for (;;) {
            const qsizetype at = text.size();
            text.resize(std::min(at + read_block, most + 1));
            const qsizetype got = read_some(entry.get(), text.data() + at, text.size() - at, shown);
            text.resize(at + got);
            if (text.size() > most)
                fail_at_entry(shown_name_, shown, QStringLiteral("Größer als %1 Bytes").arg(most));
            if (got == 0)
                return text;
        }
    }

    // Line numbers count every line of the entry from 1, including blank and comment lines.
    [[noreturn]] void fail_metadata(int line, const QString& reason) const
    {
        fail_at_entry(shown_name_, QStringLiteral("metadata"), QStringLiteral("Zeile %1: %2").arg(line).arg(reason));
    }

    // An INI-like text where lines starting with # or ; are comments. Only keys in sections whose
    // names start with "device" count, and only up to the end of the first such section that sets
    // capturefile. A device section without capturefile does not stop the search. A line without
    // "=" fails even inside a section that is ignored.
    Metadata parse_metadata(const QByteArray& text) const
    {
        Metadata metadata;
        QByteArray section;
        bool device_done = false;  // the first device only
        int line_number = 0;
        for (const QByteArray& raw : text.split('\n')) {
            ++line_number;
            const QByteArray line = raw.trimmed();
            if (line.isEmpty() || line.startsWith('#') || line.startsWith(';'))
                continue;
            if (line.startsWith('[')) {
                if (!line.endsWith(']'))
                    fail_metadata(line_number, QStringLiteral("Unvollständiger Abschnitt"));
                if (section.startsWith("device") && !metadata.capture_file.isEmpty())
                    device_done = true;
                section = line.mid(1, line.size() - 2).trimmed();
                continue;
            }
            const qsizetype equals = line.indexOf('=');
            if (equals < 0)
                fail_metadata(line_number, QStringLiteral("Zeile ohne \"=\""));
            if (!section.startsWith("device") || device_done)
                continue;
            const QByteArray key = line.left(equals).trimmed();
            const QByteArray value = line.mid(equals + 1).trimmed();
            // The bounds are inclusive; a value that is not an integer or is out of range fails
            // with the line number.
            const auto number = [&](int low, int high) {
                bool ok = false;
                const int n = value.toInt(&ok);
                if (!ok || n < low || n > high)
                    fail_metadata(line_number, QStringLiteral("Ungültiger Wert für %1: \"%2\"")
                                                   .arg(QString::fromUtf8(key), QString::fromUtf8(value.left(40))));
                return n;
            };
            if (key == "capturefile") {
                metadata.capture_file = value;
            } else if (key == "total probes") {
                metadata.total_probes = number(0, 1 << 16);
            } else if (key == "unitsize") {
                metadata.unit_size = number(1, max_unit_size);
            } else if (key == "samplerate") {
                metadata.rate_hz = parse_rate(value);
                if (!metadata.rate_hz)
                    fail_metadata(line_number, QStringLiteral("Ungültige Abtastrate \"%1\"").arg(QString::fromUtf8(value.left(40))));
            } else if (key.startsWith("probe") || key.startsWith("analog")) {
                const bool logic = key.startsWith("probe");
                bool ok = false;
                const int n = key.mid(logic ? 5 : 6).toInt(&ok);
                if (ok && n >= 1 && n <= (1 << 16))
                    (logic ? metadata.probe_names : metadata.analog_names).insert(n, QString::fromUtf8(value));
            }
        }
        // Without capturefile there are no sample entries to look for. A session with only analog
        // channels gets its own message listing them.
        if (metadata.capture_file.isEmpty()) {
            if (!metadata.analog_names.isEmpty())
                fail_in_file(shown_name_, QStringLiteral("Die Sitzung enthält keine Logikkanäle, nur analoge (%1)")
                                              .arg(listed_names(metadata.analog_names.values())));
            fail_at_entry(shown_name_, QStringLiteral("metadata"), QStringLiteral("capturefile fehlt"));
        }
        return metadata;
    }

    // The first eight enabled logic channels in the order of their numbers
    // go on lanes 1..8; lanes left over stay 0 and keep their default names.
    void apply(const Metadata& metadata)
    {
        if (metadata.rate_hz) {
            burst_.rate_hz = *metadata.rate_hz;
            if (details_)
                details_->rate_named = true;
        } else
            note(notes_, QStringLiteral("Die Sitzung nennt keine Abtastrate; angenommen werden %1 Hz")
                             .arg(QString::number(burst_.rate_hz, 'g', 12)));
        QStringList dropped;
        // A channel's number is its probe's.
        for (auto it = metadata.probe_names.cbegin(); it != metadata.probe_names.cend(); ++it) {
            const int lane = choice_.lane_of(it.key(), it.value());
            if (lane < 0) {
                dropped.append(it.value().isEmpty() ? QString::number(it.key()) : it.value());
                continue;
            }
            sources_.append(LaneSource{lane, (it.key() - 1) / 8, (it.key() - 1) % 8});
            if (!it.value().isEmpty())
                burst_.names[lane] = it.value();
        }
        // Checked after all probes are offered, so that any requested channel no probe matched is
        // reported.
        choice_.check_all_found(shown_name_);
        if (!dropped.isEmpty())
            note(notes_, dropped_channels_note(dropped));
        if (!metadata.analog_names.isEmpty())
            note(notes_, skipped_analog_note(QStringLiteral("Kanäle"), metadata.analog_names.values()));
    }

    // The lanes' byte of one sample unit.
    std::uint8_t lanes_of(const char* unit) const
    {
        unsigned byte = 0;
        for (const LaneSource& source : sources_) {
            if (source.byte < unit_)
                byte |= ((static_cast<unsigned>(static_cast<std::uint8_t>(unit[source.byte])) >> source.bit) & 1u) << source.lane;
        }
        return std::uint8_t(byte);
    }

    // Without unitsize, the unit is total probes rounded up to whole bytes, at least 1: 12 probes
    // give (12+7)/8 = 2 bytes, 0 probes give 1, and a missing count (taken as 8) gives 1.
    void read_samples(const Metadata& metadata)
    {
        unit_ = metadata.unit_size.value_or(std::clamp((metadata.total_probes.value_or(8) + 7) / 8, 1, max_unit_size));
        // The chunks "<capturefile>-<n>" in the order of n, or the one entry "<capturefile>".
        QMap<qint64, zip_uint64_t> chunks;
        const zip_int64_t entries = zip_get_num_entries(archive_, 0);
        const QByteArray prefix = metadata.capture_file + '-';
        for (zip_int64_t i = 0; i < entries; ++i) {
            const char* raw = zip_get_name(archive_, static_cast<zip_uint64_t>(i), 0);
            if (!raw)
                continue;
            const QByteArray name(raw);
            if (name == metadata.capture_file) {
                chunks.insert(0, static_cast<zip_uint64_t>(i));
            } else if (name.startsWith(prefix)) {
                const QByteArray digits = name.mid(prefix.size());
                bool ok = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
                const qint64 n = ok ? digits.toLongLong(&ok) : 0;
                if (ok && n >= 1)
                    chunks.insert(n, static_cast<zip_uint64_t>(i));
            }
        }
        if (chunks.isEmpty())
            fail_in_file(shown_name_, QStringLiteral("Die Datei enthält keine Abtastwerte (kein Eintrag \"%1-1\")")
                                          .arg(QString::fromUtf8(metadata.capture_file)));

        // Whole units straight from the block; a unit split between blocks or
        // chunks is gathered in `pending`.
        const bool identity = unit_ == 1 && sources_.size() == 8
                              && std::all_of(sources_.cbegin(), sources_.cend(),
                                             [](const LaneSource& s) { return s.byte == 0 && s.bit == s.lane; });
        QByteArray block(read_block, Qt::Uninitialized);
        QByteArray pending;
        bool cut = false;
        // A resume starts at the mark's chunk, which must still exist, and the collector goes on
        // from the mark's sample.
        const ReadMark* resume = tracking_ && tracking_->resume ? &*tracking_->resume : nullptr;
        auto it = chunks.cbegin();
        if (resume) {
            it = chunks.constFind(resume->chunk);
            if (it == chunks.cend())
                fail_in_file(shown_name_, QStringLiteral("Der Eintrag \"%1-%2\" fehlt")
                                              .arg(QString::fromUtf8(metadata.capture_file))
                                              .arg(resume->chunk));
            samples_.go_on_after(resume->sample, tracking_->hand_on_every);
        }
        // A whole read inflates the chunks after the one it takes ahead;
        // a read from a mark wants a few blocks and inflates what it takes.
        WholeChunksAhead ahead(*this, chunks, it, resume == nullptr);
        for (; it != chunks.cend() && !cut; ++it) {
            // Only the chunk of the mark starts part-way in; every later chunk is read from its
            // start.
            const std::int64_t resumed_at = resume && it.key() == resume->chunk ? resume->offset : 0;
            if (const std::optional<QByteArrayView> whole = ahead.inflated(it)) {
                // A mark beyond the inflated size means the chunk is now shorter than when the
                // mark was left.
                if (resumed_at > whole->size())
                    fail_at_entry(shown_name_, QString::fromUtf8(zip_get_name(archive_, it.value(), 0)),
                                  QStringLiteral("Kürzer als beim ersten Lesen"));
                cut = take_inflated(*whole, resumed_at, it.key(), pending, identity);
                continue;
            }
            const QString name = QString::fromUtf8(zip_get_name(archive_, it.value(), 0));
            const Entry entry = open(it.value(), name);
            std::int64_t into_chunk = 0;
            // into_chunk starts at the mark's offset, so marks placed from here on hold offsets in
            // the chunk's inflated data.
            if (resume && it.key() == resume->chunk)
                into_chunk = skip(entry.get(), resume->offset, block, name);
            while (!cut) {
                // Marks are placed only when no part of a unit is pending, so every mark falls on
                // a unit boundary and a resume needs no carried bytes.
                if (pending.isEmpty() && marks_.due(samples_.size()))
                    marks_.place(ReadMark{.sample = samples_.size(), .offset = into_chunk, .chunk = it.key()});
                const qsizetype got = read_some(entry.get(), block.data(), block.size(), name);
                if (tracking_ && tracking_->block_read)
                    tracking_->block_read();
                if (got == 0)
                    break;
                into_chunk += got;
                cut = take(block.constData(), got, pending, identity);
            }
        }
        // Once the limit cuts the read short, no later chunk is opened, and the note gives the
        // limit. Bytes left in pending at the end are less than one unit and are dropped.
        if (cut)
            note(notes_, dropped_samples_note(samples_.limit()));
        else if (!pending.isEmpty())
            note(notes_, QStringLiteral("Der letzte, unvollständige Abtastwert wird weggelassen"));
    }

    // Reads and drops the first `bytes` of an entry's data, which an earlier
    // read took; the bytes dropped.
    std::int64_t skip(zip_file_t* entry, std::int64_t bytes, QByteArray& block, const QString& name) const
    {
        std::int64_t dropped = 0;
        while (dropped < bytes) {
            const qsizetype got = read_some(entry, block.data(), qsizetype(std::min<std::int64_t>(block.size(), bytes - dropped)), name);
            if (got == 0)
                fail_at_entry(shown_name_, name, QStringLiteral("Kürzer als beim ersten Lesen"));
            dropped += got;
        }
        return dropped;
    }

    // An inflated chunk from `from` on, in blocks as a stream would give
    // them, so that a read that leaves marks or reports its blocks sees the
    // same as one through libzip; true when the most samples are taken.
    bool take_inflated(QByteArrayView data, std::int64_t from, qint64 chunk, QByteArray& pending, bool identity)
    {
        if (!tracking_)
            return take(data.data() + from, data.size() - qsizetype(from), pending, identity);
        bool cut = false;
        for (std::int64_t at = from; at < data.size() && !cut;) {
            if (pending.isEmpty() && marks_.due(samples_.size()))
                marks_.place(ReadMark{.sample = samples_.size(), .offset = at, .chunk = chunk});
            const qsizetype got = qsizetype(std::min<std::int64_t>(read_block, data.size() - at));
            if (tracking_->block_read)
                tracking_->block_read();
            cut = take(data.data() + at, got, pending, identity);
            at += got;
        }
        return cut;
    }

    // A deflated chunk of at most max_whole_chunk bytes as stored, to be
    // inflated in one call; nullopt for any other chunk and for any fault,
    // which the stream then meets and tells as libzip words it.
    std::optional<DeflatedChunk> whole_chunk(zip_uint64_t index) const
    {
        zip_stat_t stat;
        constexpr zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC
                                        | ZIP_STAT_ENCRYPTION_METHOD;
        if (zip_stat_index(archive_, index, 0, &stat) != 0 || (stat.valid & needed) != needed
            || stat.comp_method != ZIP_CM_DEFLATE || stat.encryption_method != ZIP_EM_NONE
            || stat.size > max_whole_chunk || stat.comp_size > max_whole_chunk || stat.size == 0)
            return std::nullopt;
        DeflatedChunk chunk{QByteArray(qsizetype(stat.comp_size), Qt::Uninitialized), std::size_t(stat.size), stat.crc};
        const Entry raw(zip_fopen_index(archive_, index, ZIP_FL_COMPRESSED));
        if (!raw || zip_fread(raw.get(), chunk.deflated.data(), stat.comp_size) != zip_int64_t(stat.comp_size))
            return std::nullopt;
        return chunk;
    }

    // The sample chunks inflated whole, in order: those after the one taken
    // are inflated ahead on threads of their own (up to `in_flight` at
    // once, up to the next chunk that is not inflated whole) when `ahead`.
    class WholeChunksAhead {
    public:
        using Chunks = QMap<qint64, zip_uint64_t>;
        WholeChunksAhead(const SessionReader& reader, const Chunks& chunks, Chunks::const_iterator first, bool ahead)
            : reader_(reader), chunks_(chunks), next_(first), ahead_(ahead)
        {
            for (ChunkInflation& inflation : inflations_)
                idle_.push_back(&inflation);
        }

        // The chunk at `at`, which follows the one asked for before;
        // nullopt when it is not inflated whole.
        std::optional<QByteArrayView> inflated(Chunks::const_iterator at)
        {
            // The object behind the previous view goes back to the pool here, so the caller must
            // be done with that view.
            if (taken_)
                idle_.push_back(std::exchange(taken_, nullptr));
            // Chunks are started strictly in order, so the chunk asked for can only be at the
            // front of started_.
            if (!started_.empty() && started_.front().first == at) {
                taken_ = started_.front().second;
                started_.pop_front();
                start_more();
                return taken_->result();
            }
            // Nothing is started past a chunk that was not: none is under way.
            if (next_ == at)
                ++next_;
            std::optional<DeflatedChunk> chunk = reader_.whole_chunk(at.value());
            if (!chunk) {
                start_more();  // while this one is streamed
                return std::nullopt;
            }
            // taken_ was returned and at most in_flight objects are started, so at least one of
            // the in_flight + 1 objects is idle here.
            taken_ = idle_.back();
            idle_.pop_back();
            start_more();
            return taken_->inflate(std::move(*chunk));
        }

    private:
        // Stops at the first chunk that cannot be inflated whole, leaving next_ on it, so nothing
        // past a streamed chunk is started before that chunk is read. Nothing is started when
        // ahead_ is false, as in a read from a mark.
        void start_more()
        {
            while (ahead_ && started_.size() < std::size_t(in_flight) && !idle_.empty() && next_ != chunks_.cend()) {
                std::optional<DeflatedChunk> chunk = reader_.whole_chunk(next_.value());
                if (!chunk)
                    return;  // streamed in its turn
                idle_.back()->start(std::move(*chunk));
                started_.emplace_back(next_, idle_.back());
                idle_.pop_back();
                ++next_;
            }
        }

        // With the one taken, at most three chunks are held inflated at once.
        static constexpr int in_flight = 2;
        const SessionReader& reader_;
        const Chunks& chunks_;
        Chunks::const_iterator next_;  // the first chunk not yet started
        bool ahead_;
        std::array<ChunkInflation, in_flight + 1> inflations_;  // and the one taken
        std::vector<ChunkInflation*> idle_;
        std::deque<std::pair<Chunks::const_iterator, ChunkInflation*>> started_;
        ChunkInflation* taken_ = nullptr;  // holds the chunk being taken
    };

    // Adds the samples in bytes; true when the most samples are taken and
    // bytes are left.
    bool take(const char* bytes, qsizetype size, QByteArray& pending, bool identity)
    {
        qsizetype i = 0;
        if (!pending.isEmpty()) {
            const qsizetype part = std::min<qsizetype>(unit_ - pending.size(), size);
            pending.append(bytes, part);
            i = part;
            if (pending.size() < unit_)
                return false;
            // At the limit, the completed unit is not added; true ends the read.
            if (samples_.size() == samples_.limit())
                return true;
            const char sample = char(lanes_of(pending.constData()));
            samples_.append(&sample, 1);
            pending.clear();
        }
        const qsizetype whole = (size - i) / unit_;
        const qsizetype room = qsizetype(std::min<std::int64_t>(samples_.limit() - samples_.size(), whole));
        const qsizetype count = std::min(whole, room);
        if (identity) {
            samples_.append(bytes + i, count);
        } else {
            gathered_.resize(count);
            for (qsizetype k = 0; k < count; ++k)
                gathered_[k] = char(lanes_of(bytes + i + k * unit_));
            samples_.append(gathered_.constData(), count);
        }
        i += count * unit_;
        // Reaching the limit with no bytes left returns false; a later call with more bytes then
        // takes none and returns true.
        if (i < size && samples_.size() == samples_.limit())
            return true;
        pending.append(bytes + i, size - i);
        return false;
    }

    ChannelChoice choice_;
    QString shown_name_;
    QStringList* notes_;
    ReadDetails* details_;
    Burst burst_;
    SampleCollector samples_;
    QByteArray gathered_;
    zip_t* archive_ = nullptr;
    int unit_ = 1;
    QList<LaneSource> sources_;
    const ReadTracking* tracking_;
    MarkPlacer marks_;
};

}  // namespace

// The descriptor passes to the reader, which closes it when the read ends.
Burst read_sigrok_session(UniqueFd file, const QString& shown_name, double rate_hz, QStringList* notes,
                          ReadDetails* details, const SampleConsumer* consumer, const QStringList& channels,
                          const ReadTracking* tracking)
{
    return SessionReader(shown_name, rate_hz, notes, details, consumer, channels, tracking).read(std::move(file));
}

namespace {

// Standard input as a file that can be sought in, for the zip reader: its
// bytes copied into an unnamed temporary file.
UniqueFd standard_input_copy(const QString& shown_name)
{
    const QByteArray folder = qEnvironmentVariableIsEmpty("TMPDIR") ? QByteArray("/tmp") : qgetenv("TMPDIR");
    UniqueFd copy(::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!copy)
        fail_in_file(shown_name, system_error_text(errno));
    char block[1 << 16];
    for (;;) {
        const ssize_t got = read_some(STDIN_FILENO, block, sizeof block);
        if (got < 0)
            fail_in_file(shown_name, system_error_text(errno));
        if (got == 0)
            break;
        if (!write_all(copy.get(), block, std::size_t(got)))
            fail_in_file(shown_name, system_error_text(errno));
    }
    ::lseek(copy.get(), 0, SEEK_SET);
    // The offset was moved back to the start above, so the zip reader sees the copy from its first
    // byte.
    return copy;
}

// The session writer takes no export options.
std::unique_ptr<SampleWriter> open_session_writer(BlockWriter& out, const QStringList& names, double rate_hz,
                                                  const ExportOptions&, const QString& shown_name)
{
    return std::make_unique<SessionStream>(out, names, rate_hz, shown_name);
}

Burst read_session_input(const ReadInput& in, double rate_hz, QStringList* notes, ReadDetails* details,
                         const SampleConsumer* consumer, const QStringList& channels)
{
    // A duplicate, so the reader can own and close its descriptor while in.fd stays open for the
    // caller.
    UniqueFd file = in.standard_input ? standard_input_copy(in.shown_name) : UniqueFd(::dup(in.fd));
    if (!file)
        fail_in_file(in.shown_name, system_error_text(errno));
    return read_sigrok_session(std::move(file), in.shown_name, given_or_analyser_rate(rate_hz), notes, details,
                               consumer, channels, in.tracking);
}

}  // namespace

const FormatRow sigrok_session_format_row{
    InterchangeFormat::Sigrok, "sr", {.rate = true, .name_blanks = true, .outer_blanks = false}, 0.5, &open_session_writer, &read_session_input};

}  // namespace interchange
