/*
 * Reads and writes bursts in signal files or in the interchange formats, and picks the format from
 * a given name or from the path's extension. Interchange formats go straight to read_burst and
 * write_burst; signal files go through a buffer of burst_buffer_size bytes whose values start at
 * position 1. On loading, an optional channel list rearranges the eight bits of each sample onto
 * lanes. Every error is thrown as Failure with a German message.
 */
#include "burst_files.h"

#include "files/signal_file.h"
#include "platform/analyser_burst.h"
#include "platform/channel_name.h"
#include "platform/failure.h"
#include "platform/file_name.h"

#include <QFile>
#include <QTemporaryFile>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// Bytes asked for or written per file call for signal files.
constexpr int signal_file_io_size = 64 * 1024;

BurstFormat from_interchange(InterchangeFormat format)
{
    // Valid because each BurstFormat enumerator other than Signal takes the value of the
    // InterchangeFormat enumerator with the same name.
    return static_cast<BurstFormat>(format);
}

}  // namespace

std::optional<BurstFormat> burst_format_named(const QString& name)
{
    // "sgf" is checked first because format_named knows only the interchange names.
    if (name.compare(QStringLiteral("sgf"), Qt::CaseInsensitive) == 0)
        return BurstFormat::Signal;
    if (const auto format = format_named(name))
        return from_interchange(*format);
    return std::nullopt;
}

std::optional<BurstFormat> burst_format_for_path(const QString& path)
{
    if (path.endsWith(QStringLiteral(".sgf"), Qt::CaseInsensitive))
        return BurstFormat::Signal;
    if (const auto format = format_for_path(path))
        return from_interchange(*format);
    return std::nullopt;
}

BurstFormat choose_burst_format(const QString& path, const std::optional<QString>& named)
{
    // A name that is given but unknown is an error even when the extension would have named a
    // format.
    if (named) {
        if (const auto format = burst_format_named(*named))
            return *format;
        throw Failure(QStringLiteral("Unbekanntes Format \"%1\" (bekannt: sgf, vcd, sr, csv)").arg(*named));
    }
    if (const auto format = burst_format_for_path(path))
        return *format;
    throw Failure(QStringLiteral("Das Format von \"%1\" ist an der Endung nicht zu erkennen "
                                 "(.sgf, .vcd, .sr, .csv); --format nennt es")
                      .arg(shown_file_name(path)));
}

namespace {

// A signal file's eight channels put on lanes as chosen (by number 1..8 or
// default name).
void choose_signal_channels(Burst& burst, const QStringList& channels, const QString& path)
{
    // For each lane, the bit of the stored byte that feeds it; lanes past the list keep 0 and are
    // never read.
    std::array<int, 8> bit_of_lane{};
    for (qsizetype lane = 0; lane < channels.size() && lane < 8; ++lane) {
        bool number = false;
        int channel = channels[lane].toInt(&number);
        if (!number)
            channel = int(default_channel_names().indexOf(channels[lane])) + 1;
        if (channel < 1 || channel > 8)
            throw Failure(QStringLiteral("Datei \"%1\": Einen Kanal \"%2\" gibt es nicht (1 bis 8 oder Signal 1 bis "
                                         "Signal 8)")
                              .arg(shown_file_name(path), channels[lane]));
        // The same channel may go on two lanes; entries after the eighth are ignored.
        bit_of_lane[std::size_t(lane)] = channel - 1;
        burst.names[lane] = default_channel_name(channel - 1);
    }
    const qsizetype lanes = std::min<qsizetype>(channels.size(), 8);
    // Unused lanes keep their default names, but the loop below always leaves their bits 0.
    for (qsizetype lane = lanes; lane < 8; ++lane)
        burst.names[lane] = default_channel_name(int(lane));
    for (char& sample : burst.samples) {
        unsigned chosen = 0;
        for (qsizetype lane = 0; lane < lanes; ++lane)
            chosen |= ((unsigned(std::uint8_t(sample)) >> bit_of_lane[std::size_t(lane)]) & 1u) << lane;
        sample = char(chosen);
    }
}

}  // namespace

Burst load_burst(const QString& path, BurstFormat format, double rate_hz, QStringList* notes, ReadDetails* details,
                 const QStringList& channels)
{
    if (format != BurstFormat::Signal)
        return read_burst(path, to_interchange(format), rate_hz, notes, details, channels);
    // Every value starts at 0; load_signal_file fills the buffer, whose first value sits at
    // position 1.
    std::vector<std::uint8_t> buffer(burst_buffer_size, 0);
    if (path == QLatin1String("-")) {
        // Signal files are read from ordinary files only: standard input
        // goes through a temporary copy.
        QTemporaryFile copy;
        QFile input;
        if (!copy.open() || !input.open(stdin, QIODevice::ReadOnly))
            throw Failure(QStringLiteral("%1: %2").arg(standard_input_name(), copy.errorString()));
        while (!input.atEnd()) {
            // Copied in 64 KiB blocks; an empty read before the end or a short write ends with
            // Failure. The temporary copy is removed when it goes out of scope.
            const QByteArray block = input.read(1 << 16);
            if (block.isEmpty() || copy.write(block) != block.size())
                throw Failure(QStringLiteral("%1: %2").arg(standard_input_name(), copy.errorString()));
        }
        copy.close();
        load_signal_file(buffer, copy.fileName(), signal_file_io_size);
    } else {
        load_signal_file(buffer, path, signal_file_io_size);
    }
    Burst burst;
    // Position 0 of the buffer is skipped, so the burst always holds signal_file_values samples
    // from position 1 on.
    burst.samples = QByteArray(reinterpret_cast<const char*>(buffer.data() + 1), signal_file_values);
    burst.names = default_channel_names();
    // rate_from_file means no rate was asked for; a signal file names none, so the analyser's rate
    // is used.
    burst.rate_hz = rate_hz == rate_from_file ? analyser_rate_hz : rate_hz;
    if (!channels.isEmpty())
        choose_signal_channels(burst, channels, path);
    return burst;
}

void save_burst(const QString& path, BurstFormat format, const Burst& burst, const ExportOptions& options)
{
    if (format != BurstFormat::Signal) {
        write_burst(path, to_interchange(format), burst, options);
        return;
    }
    std::vector<std::uint8_t> buffer(burst_buffer_size, 0);
    // A longer burst is cut at signal_file_values; positions past its length, and position 0, stay
    // 0.
    const auto length = std::min<qsizetype>(burst.samples.size(), signal_file_values);
    if (length > 0)
        std::memcpy(buffer.data() + 1, burst.samples.constData(), static_cast<std::size_t>(length));
    save_signal_file(buffer, path, signal_file_io_size);
}

InterchangeFormat to_interchange(BurstFormat format)
{
    // Signal has no interchange counterpart and maps to Vcd; the others keep their values.
    return format == BurstFormat::Signal ? InterchangeFormat::Vcd : static_cast<InterchangeFormat>(format);
}
