/*
 * Writes and reads the CSV form of an 8-channel burst. On the writing side, CsvStream writes a
 * "Zeit [s]" header with the channel names, then one row per sample or per change. TimeTexts makes
 * each row's time text so that it reads back as the same sample. On the reading side, CsvReader
 * first reads the header and any libsigrok comments. From them it settles the separator, what the
 * first column holds, the time unit and which columns feed which lane. It then turns each row into
 * a sample number and fills the burst up to it with the previous row's levels.
 */
#include "files/csv_format.h"

#include "files/format_table.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace interchange {

namespace {

QByteArray quoted_if_needed(const QString& name)
{
    QByteArray bytes = name.toUtf8();
    // A name is quoted when it holds either separator, a quote or a line break, or has white space
    // at either end, which the reader would trim. Quotes inside are doubled, so a"b is written as
    // "a""b".
    const bool plain = !bytes.contains(',') && !bytes.contains(';') && !bytes.contains('"') && !bytes.contains('\n')
                       && !bytes.contains('\r') && bytes == bytes.trimmed();
    if (plain)
        return bytes;
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

}  // namespace

namespace {

// k / rate as a decimal text that reads back as sample k: exact where the
// rate divides a power of ten (1 MHz: "0.000003"), else rounded to two
// digits more than the rate has (272727 Hz: "0.00000367"), trailing zeros
// cut. Integer arithmetic, so no binary noise; rates that are no whole
// number take the shortest double that reads back.
class TimeTexts {
    __extension__ using Wide = __int128;  // k * 10^18 * 2 fits

public:
    explicit TimeTexts(double rate_hz)
    {
        // Only whole rates from 1 Hz to 1e15 Hz get integer texts. digits_ becomes the fewest
        // fraction digits whose power of ten the rate divides, so 1 MHz gives 6 and 4 Hz gives 2.
        if (rate_hz >= 1 && rate_hz <= 1e15 && rate_hz == std::floor(rate_hz)) {
            rate_ = static_cast<std::int64_t>(rate_hz);
            for (digits_ = 0; digits_ < 18 && pow10(digits_) % rate_ != 0; ++digits_) {
            }
            // No power of ten up to 10^18 is a multiple of 272727, so that rate gets ceil(log10) +
            // 2 = 6 + 2 = 8 digits.
            if (pow10(digits_) % rate_ != 0)
                digits_ = std::min(18, int(std::ceil(std::log10(rate_hz))) + 2);
        }
        rate_hz_ = rate_hz;
    }

    // Writes the time of sample k at out; gives the end.
    char* write(std::int64_t k, char* out) const
    {
        // Rates without a whole number of Hz use the shortest double text of k / rate.
        if (rate_ == 0)
            return std::to_chars(out, out + 40, double(k) / rate_hz_).ptr;
        // This is the quotient k * 10^digits / rate, rounded half up, in 128 bits. For k = 1 at
        // 272727 Hz with 8 digits, (2 * 10^8 + 272727) / 545454 gives 367.
        const Wide scaled = (Wide(k) * pow10(digits_) * 2 + rate_) / (2 * Wide(rate_));
        const std::int64_t whole = std::int64_t(scaled / pow10(digits_));
        std::int64_t fraction = std::int64_t(scaled % pow10(digits_));
        out = std::to_chars(out, out + 24, whole).ptr;
        // A time with no fraction is written as a bare integer, without a point.
        if (fraction == 0)
            return out;
        int shown = digits_;
        // Trailing zeros are cut: at 4 Hz, k = 2 gives 50 hundredths, written as "0.5".
        while (fraction % 10 == 0) {
            fraction /= 10;
            --shown;
        }
        *out++ = '.';
        char* end = out + shown;
        // Digits are written from the end backwards. Once fraction reaches 0, the remaining places
        // get leading zeros, which gives "00000367" after the point in the 272727 Hz example.
        for (char* p = end; p > out; fraction /= 10)
            *--p = char('0' + fraction % 10);
        return end;
    }

private:
    // n is at most 18 here, so the result stays within int64.
    static std::int64_t pow10(int n)
    {
        std::int64_t value = 1;
        while (n-- > 0)
            value *= 10;
        return value;
    }

    double rate_hz_ = 1;
    std::int64_t rate_ = 0;  // 0: no whole number of Hz
    int digits_ = 0;
};

}  // namespace

struct CsvStream::Times {
    explicit Times(double rate_hz) : texts(rate_hz) {}
    TimeTexts texts;
};

// The reader takes the time heading "Zeit [s]" as seconds; all eight channel names follow, each
// quoted when needed.
CsvStream::CsvStream(BlockWriter& out, const QStringList& names, double rate_hz, CsvRows rows)
    : out_(out), rows_(rows), times_(std::make_unique<Times>(rate_hz))
{
    out.append("Zeit [s]");
    for (int c = 0; c < 8; ++c) {
        out.append(',');
        out.append(quoted_if_needed(channel_name(names, c)));
    }
    out.append('\n');
}

CsvStream::~CsvStream() = default;

void CsvStream::write_row(std::int64_t k, std::uint8_t sample)
{
    // The integer time text has at most 19 whole digits, a point and 18 fraction digits. With
    // sixteen channel characters and the newline, the row fits in 80 bytes. Channel c is written
    // from bit c, lowest first.
    char row[80];
    char* end = times_->texts.write(k, row);
    for (int c = 0; c < 8; ++c) {
        *end++ = ',';
        *end++ = char('0' + ((sample >> c) & 1));
    }
    *end++ = '\n';
    out_.append(QByteArrayView(row, end - row));
}

void CsvStream::append(const std::uint8_t* samples, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i) {
        const std::int64_t k = count_ + i;
        // In per-change mode a row is written for sample 0 and for each sample unlike the one
        // before it. last_ and count_ carry over between calls, so a change at a block boundary is
        // still seen and k keeps counting.
        last_written_ = rows_ == CsvRows::PerSample || k == 0 || samples[i] != last_;
        if (last_written_)
            write_row(k, samples[i]);
        last_ = samples[i];
    }
    count_ += count;
}

// The reader fills up to one past its last row, so without this row a run of equal samples at the
// end would shrink. For example, samples 1, 0, 0 give rows 0 and 1, and the extra row 2 keeps the
// length at three.
void CsvStream::finish()
{
    // Per change, the last sample has a row of its own.
    if (count_ > 0 && !last_written_)
        write_row(count_ - 1, last_);
    // Set so that a second finish writes nothing more.
    last_written_ = true;
}

namespace {

// The fields of a line, as views into the line or, for quoted fields, into
// storage; quoted fields may hold the separator and "" for a quote. Gives
// false for an unclosed quote.
bool split_fields(QByteArrayView line, char separator, QList<QByteArrayView>& fields, QList<QByteArray>& storage)
{
    fields.clear();
    storage.clear();
    qsizetype i = 0;
    for (;;) {
        // Leading spaces are skipped before every field, and an unquoted field is trimmed at both
        // ends.
        while (i < line.size() && line[i] == ' ')
            ++i;
        if (i < line.size() && line[i] == '"') {
            QByteArray field;
            ++i;
            for (;;) {
                if (i >= line.size())
                    return false;
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field.append('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field.append(line[i++]);
            }
            // Anything after the closing quote, up to the separator, is dropped.
            while (i < line.size() && line[i] != separator)
                ++i;
            // A quoted field's bytes differ from the line's, so they live in storage and the field
            // view points there.
            storage.append(field);
            fields.append(storage.constLast());
        } else {
            const qsizetype start = i;
            while (i < line.size() && line[i] != separator)
                ++i;
            fields.append(line.sliced(start, i - start).trimmed());
        }
        // An empty line gives one empty field, and a trailing separator gives a final empty field.
        if (i >= line.size())
            return true;
        ++i;  // the separator
    }
}

// The first comma or semicolon outside quotes; a comma where there is none.
char separator_of(QByteArrayView header)
{
    bool quoted = false;
    // Quotes toggle, so a comma or semicolon inside a quoted name does not count; "Zeit [s];D0"
    // gives ';'.
    for (const char c : header) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == ',' || c == ';'))
            return c;
    }
    return ',';
}

bool is_blank_line(QByteArrayView line)
{
    // An empty line counts as blank.
    for (const char c : line) {
        if (c != ' ' && c != '\t')
            return false;
    }
    return true;
}

bool is_number(QByteArrayView field)
{
    double value = 0;
    const auto result = std::from_chars(field.constData(), field.constData() + field.size(), value);
    // The whole field must parse as a number, and an empty field is not one; read_header uses this
    // to tell a header line from data.
    return !field.isEmpty() && result.ec == std::errc() && result.ptr == field.constData() + field.size();
}

// "1 MHz", "272.727 kHz", "100 Hz": the rate in Hz.
std::optional<double> rate_in(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]+(?:\\.[0-9]*)?)\\s*([kMG]?)Hz$"));
    const auto match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QString prefix = match.captured(2);
    const double scale = prefix == QLatin1String("k") ? 1e3 : prefix == QLatin1String("M") ? 1e6 : prefix == QLatin1String("G") ? 1e9 : 1.0;
    // "272.727 kHz" gives 272.727 * 1e3 = 272727. The product is rounded to a millionth of a hertz
    // to drop binary noise, and a rate of zero is refused.
    const double rate = std::round(match.captured(1).toDouble() * scale * 1e6) / 1e6;
    return rate > 0 && std::isfinite(rate) ? std::optional<double>(rate) : std::nullopt;
}

// What the first column of a file holds.
enum class FirstColumn { Time, Index, Channel };

// Time column headings and their unit in seconds; 0: the unit a libsigrok
// file's time column has at its rate (else seconds).
std::optional<double> time_unit_named(const QString& heading)
{
    static const std::pair<const char*, double> units[] = {
        {"zeit [s]", 1},        {"zeit", 1},           {"t", 1},           {"s", 1},
        {"seconds", 1},         {"milliseconds", 1e-3}, {"microseconds", 1e-6}, {"nanoseconds", 1e-9},
        {"picoseconds", 1e-12}, {"femtoseconds", 1e-15}, {"time", 0}};
    // Headings are matched exactly, so callers pass them lowercased.
    for (const auto& [name, unit] : units) {
        if (heading == QLatin1String(name))
            return unit;
    }
    return std::nullopt;
}

bool is_index_heading(const QString& heading)
{
    return heading == QLatin1String("sample") || heading == QLatin1String("samples") || heading == QLatin1String("index")
           || heading == QLatin1String("abtastwert");
}

class CsvReader {
public:
    CsvReader(LineReader& in, double rate_hz, QStringList* notes, ReadDetails* details, const SampleConsumer* consumer,
              const QStringList& channels, const ReadTracking* tracking)
        : choice_(channels)
        , in_(in)
        , rate_hz_(rate_hz)
        , notes_(notes)
        , details_(details)
        , samples_(burst_, consumer)
        , tracking_(tracking)
        , marks_(tracking)
    {
        if (tracking && tracking->hand_on_every > 0)
            samples_.go_on_after(0, tracking->hand_on_every);
        // The given rate and default names hold until the file's comments or header give others.
        burst_.rate_hz = rate_hz;
        burst_.names = default_channel_names();
    }

    Burst read()
    {
        read_header();
        QByteArrayView line;
        bool first = true;
        std::int64_t last = 0;
        std::int64_t row = 0;
        if (tracking_ && tracking_->resume) {
            // The rows before the mark were read: the one before it holds.
            const ReadMark& mark = *tracking_->resume;
            // The row read ahead during the header lies before the mark, so it is dropped. first
            // is cleared so that the resumed rows are checked and filled against the state saved
            // in the mark.
            held_.reset();
            in_.restart_at(mark.offset, mark.line);
            samples_.go_on_after(mark.sample, tracking_->hand_on_every);
            current_ = mark.levels;
            last_written_ = mark.levels;
            first = false;
            last = mark.row_sample;
            row = mark.row;
        }
        while (next_row(line)) {
            // A mark records the state as it stands before this row is used; no mark is placed
            // before the first row.
            if (!first && marks_.due(samples_.size()))
                marks_.place(ReadMark{.sample = samples_.size(), .levels = current_, .offset = in_.line_offset(),
                                      .line = in_.line_number() - 1, .row = row, .row_sample = last});
            QByteArrayView time;
            // The quick path gives the values and time of a plain row. Any other row is split into
            // fields, which must number as many as the header's.
            std::optional<std::uint8_t> row_values = plain_row(line, time);
            if (!row_values) {
                split(line);
                if (fields_.size() != columns_)
                    fail(QStringLiteral("%1 Felder statt %2").arg(fields_.size()).arg(columns_));
                if (first_ != FirstColumn::Channel)
                    time = fields_[0];
                row_values = values_of();
            }
            // Without a time or index column, the row count is the sample number.
            const std::int64_t sample = first_ == FirstColumn::Channel ? row : sample_of(time);
            ++row;
            // Equal times are allowed; only a time earlier than the previous row's fails.
            if (!first && sample < last)
                fail(first_column_text(QStringLiteral("Die Zeit \"%1\" liegt vor der der vorigen Zeile").arg(shown(time))));
            const std::uint8_t values = *row_values;
            // sample_of clamps at the limit, so any row at or past it ends the read: the burst is
            // filled to the limit and the loss is noted.
            if (sample >= samples_.limit()) {
                fill_to(samples_.limit());
                note(notes_, dropped_samples_note(samples_.limit()));
                samples_.finish();
                return std::move(burst_);
            }
            if (first) {
                current_ = values;
                last_written_ = values;
            }
            // Records the step from the previous row's time for the closing note.
            note_step(time);
            // The previous row's values, which no sample shows when this row
            // falls on the same sample: a pulse shorter than a sample.
            if (!first && sample == last && current_ != last_written_)
                ++merged_;
            // fill_to writes the previous row's levels up to this sample, and this row's levels
            // start here. For example, rows at samples 0 (levels 1) and 3 (levels 0) give 1, 1, 1,
            // and after the loop one sample of 0.
            fill_to(sample);
            current_ = values;
            first = false;
            last = sample;
        }
        // The last row takes one sample; a file without rows gives an empty burst.
        if (!first)
            fill_to(last + 1);
        // The suggested rate comes from the shortest step between rising times, which only a time
        // column without a libsigrok period records.
        if (merged_ > 0 && std::isfinite(shortest_step_))
            note(notes_, QStringLiteral("%1 Änderungen, kürzer als ein Sample bei %2, gingen verloren; "
                                        "bei %3 bliebe jede erhalten")
                             .arg(merged_)
                             .arg(rate_text(rate_hz_), rate_text(rate_keeping_every_row())));
        else if (merged_ > 0)
            note(notes_, QStringLiteral("%1 Änderungen, kürzer als ein Sample, gingen verloren").arg(merged_));
        samples_.finish();
        return std::move(burst_);
    }

private:
    // Reports the reason at the current line; it does not return.
    [[noreturn]] void fail(const QString& reason) const { fail_at_line(in_.shown_name(), in_.line_number(), reason); }

    // Texts quoted in messages are cut to their first 40 bytes.
    static QString shown(QByteArrayView text) { return QString::fromUtf8(text.first(std::min<qsizetype>(40, text.size()))); }

    // A failure in the first column, when nothing but its place made it a
    // time column, names that as the likelier cause.
    QString first_column_text(const QString& reason) const
    {
        if (!guessed_time_)
            return reason;
        return reason + QStringLiteral(" (die erste Spalte \"%1\" wird als Zeit in Sekunden gelesen; eine Datei ohne "
                                       "Zeit- oder Indexspalte braucht die Spaltenüberschrift \"logic\" oder eine "
                                       "Überschrift \"Zeit [s]\", \"Index\" usw. vor der Zeit)")
                            .arg(first_heading_);
    }

    void split(QByteArrayView line)
    {
        if (!split_fields(line, separator_, fields_, storage_))
            fail(QStringLiteral("Anführungszeichen nicht geschlossen"));
    }

    // The next line that is neither blank nor a comment (";" first).
    bool next_line(QByteArrayView& line)
    {
        while (in_.next(line)) {
            if (is_blank_line(line))
                continue;
            if (line.startsWith(';')) {
                read_comment(line);
                continue;
            }
            return true;
        }
        return false;
    }

    bool next_row(QByteArrayView& line)
    {
        if (held_) {
            // The row read ahead during the header comes first. Its bytes move into held_line_, so
            // the view stays valid until the next call.
            held_line_ = std::move(*held_);
            held_.reset();
            line = held_line_;
            return true;
        }
        return next_line(line);
    }

    // libsigrok's comments: who wrote the file, its rate, its channels.
    void read_comment(QByteArrayView line)
    {
        // For example, "; Channels (3/8): D0, D1, D2" gives 3 channels named D0, D1 and D2, and ";
        // Samplerate: 1 MHz" gives a rate of 1e6 Hz.
        const QString text = QString::fromUtf8(line.sliced(1)).trimmed();
        static const QRegularExpression channels(QStringLiteral("^Channels \\((\\d+)/\\d+\\):\\s*(.*)$"));
        if (text.startsWith(QLatin1String("CSV generated by libsigrok"))) {
            sigrok_ = true;
        } else if (text.startsWith(QLatin1String("Samplerate:"))) {
            file_rate_ = rate_in(text.mid(11));
        } else if (const auto match = channels.match(text); match.hasMatch()) {
            comment_channels_ = match.captured(1).toInt();
            comment_names_ = match.captured(2).split(QStringLiteral(", "));
        }
    }

    void read_header()
    {
        QByteArrayView line;
        // Comments before the header line are read here, so a libsigrok rate and channel list are
        // known before the first column is chosen.
        if (!next_line(line))
            fail_in_file(in_.shown_name(), QStringLiteral("Die Kopfzeile fehlt"));
        separator_ = separator_of(line);
        split(line);
        columns_ = fields_.size();
        // A first line made only of numbers is data, not a header, and is kept as the first row.
        const bool headed = !std::all_of(fields_.cbegin(), fields_.cend(), [](QByteArrayView f) { return is_number(f); });
        QStringList headings;
        for (const QByteArrayView field : std::as_const(fields_))
            headings.append(QString::fromUtf8(field));
        if (!headed)
            held_ = line.toByteArray();
        // A rate from the file's comments replaces the given one, and it is in place before
        // choose_first_column uses rate_hz_.
        if (file_rate_) {
            rate_hz_ = *file_rate_;
            burst_.rate_hz = *file_rate_;
            if (details_)
                details_->rate_named = true;
        }
        // Without a header the heading is empty. That chooses a channel column, unless libsigrok's
        // channel count says the first column is time.
        choose_first_column(headed ? headings.first().toLower() : QString());
        first_heading_ = headings.first();
        const int first_channel = first_ == FirstColumn::Channel ? 0 : 1;
        // At least one column must be left for a channel.
        if (columns_ - first_channel < 1)
            fail(QStringLiteral("Die Kopfzeile nennt keine Kanäle (Zeit, dann ein Feld je Kanal)"));

        // A heading row of units ("logic", "V DC") marks the analog columns;
        // otherwise the first row does: a value other than 0 and 1.
        const bool units = headed && headings.contains(QStringLiteral("logic"), Qt::CaseInsensitive);
        QList<bool> logic(columns_, true);
        if (units) {
            for (qsizetype c = first_channel; c < columns_; ++c)
                logic[c] = headings[c].compare(QLatin1String("logic"), Qt::CaseInsensitive) == 0;
        } else if (QByteArrayView row; held_ || next_line(row)) {
            // If the row after the header was not yet read ahead, it is read here and held, so the
            // loop in read takes it first.
            if (!held_)
                held_ = row.toByteArray();
            split(*held_);
            // Columns beyond a short first row stay logic.
            for (qsizetype c = first_channel; c < columns_ && c < fields_.size(); ++c)
                logic[c] = fields_[c] == "0" || fields_[c] == "1";
        }
        QStringList dropped;
        QStringList analog;
        for (qsizetype c = first_channel; c < columns_; ++c) {
            const qsizetype position = c - first_channel;
            // Names come from the headings. Behind a units row, or without a header, they come
            // from the libsigrok channel list at the same position, and are empty if it has none.
            QString name = headed && !units ? headings[c] : comment_names_.value(position);
            if (!logic[c]) {
                analog.append(name.isEmpty() ? QStringLiteral("Spalte %1").arg(c + 1) : name);
                continue;
            }
            logic_columns_.append(int(c));
            // Each logic column counts, whether taken or not. A negative lane drops the column,
            // and lanes without a column stay -1 in lanes_.
            const int lane = choice_.lane_of(int(logic_columns_.size()), name);
            if (lane < 0) {
                dropped.append(name.isEmpty() ? QStringLiteral("Spalte %1").arg(c + 1) : name);
                continue;
            }
            if (!name.isEmpty())
                burst_.names[lane] = name;
            if (lanes_.size() <= lane)
                lanes_.resize(lane + 1, -1);
            lanes_[lane] = int(c);
        }
        choice_.check_all_found(in_.shown_name());
        if (!dropped.isEmpty())
            note(notes_, dropped_channels_note(dropped));
        if (!analog.isEmpty())
            note(notes_, skipped_analog_note(QStringLiteral("Spalten"), analog));
        // The quick row reading takes the first eight logic columns in order.
        fast_rows_ = analog.isEmpty() && first_ != FirstColumn::Channel && !choice_.chosen();
    }

    void choose_first_column(const QString& heading)
    {
        // A libsigrok channel count one below the column count leaves room for a time column.
        const bool sigrok_time_column = comment_channels_ && columns_ == *comment_channels_ + 1;
        if (is_index_heading(heading)) {
            first_ = FirstColumn::Index;
            index_base_ = sigrok_ ? 1 : 0;  // libsigrok counts from 1
        } else if (const auto unit = time_unit_named(heading)) {
            first_ = FirstColumn::Time;
            time_unit_ = *unit;
        } else if (sigrok_time_column) {
            first_ = FirstColumn::Time;
            time_unit_ = 0;
        } else if (heading.isEmpty() || heading == QLatin1String("logic")
                   || (comment_channels_ && columns_ == *comment_channels_)) {
            // An empty or "logic" heading, or as many columns as libsigrok channels, means the
            // first column is already a channel.
            first_ = FirstColumn::Channel;
        } else {
            // Any other heading is read as a time in seconds. guessed_time_ adds that assumption
            // to error messages about the first column.
            first_ = FirstColumn::Time;
            time_unit_ = 1;
            guessed_time_ = true;
        }
        if (first_ == FirstColumn::Time && sigrok_) {
            // libsigrok writes the end of sample k, (k + 1) periods, in a
            // unit of 10^-3j s at or below the period, the period cut to
            // whole units.
            double per_second = 1e3;
            // per_second becomes the first power of 1000, starting at 1e3, that is at or above the
            // rate. At 1 MHz it is 1e6, so a plain "time" column is read in microseconds.
            while (per_second < rate_hz_ && per_second < 1e18)
                per_second *= 1e3;
            if (time_unit_ == 0)
                time_unit_ = 1.0 / per_second;
            // At 272727 Hz in microseconds the period is floor(3.67) = 3 units. The 1e-9 keeps an
            // exact period such as 1 from flooring to 0.
            sigrok_period_ = std::floor(1.0 / (time_unit_ * rate_hz_) + 1e-9);
            // A unit coarser than the period falls back to scaling by unit and rate. For example,
            // "seconds" at 1 kHz gives floor(0.001) = 0.
            if (sigrok_period_ < 1)
                sigrok_period_ = 0;
        }
        // Only a "time" heading outside a libsigrok file leaves the unit at 0; such a column is
        // read as seconds.
        if (time_unit_ == 0)
            time_unit_ = 1;
    }

    std::int64_t sample_of(QByteArrayView field) const
    {
        QByteArray decimal_point;
        // With semicolons as separators, a comma is a decimal point: "0,5" reads as 0.5.
        if (separator_ == ';' && field.contains(',')) {
            decimal_point = field.toByteArray().replace(',', '.');
            field = decimal_point;
        }
        const QByteArrayView text = field;
        if (first_ == FirstColumn::Index) {
            std::int64_t index = 0;
            const auto result = std::from_chars(text.constData(), text.constData() + text.size(), index);
            // An index must be a whole number at or above the base, which is then subtracted, so
            // libsigrok's index 1 is sample 0.
            if (result.ec != std::errc() || result.ptr != text.constData() + text.size() || index < index_base_)
                fail(QStringLiteral("Ungültige Abtastwertnummer \"%1\"").arg(shown(text)));
            return std::min<std::int64_t>(index - index_base_, samples_.limit());
        }
        double value = 0;
        const auto result = std::from_chars(text.constData(), text.constData() + text.size(), value);
        if (result.ec != std::errc() || result.ptr != text.constData() + text.size() || !(value >= 0)
            || !std::isfinite(value))
            fail(first_column_text(QStringLiteral("Ungültige Zeit \"%1\"").arg(shown(text))));
        // libsigrok's time (k + 1) * period maps back to k: 3 µs at period 3 gives round(1) - 1 =
        // 0. Otherwise, 0.000003 s at 1 MHz gives 3.
        const double sample = sigrok_period_ > 0 ? std::max(0.0, std::round(value / sigrok_period_) - 1)
                                                 : std::round(value * time_unit_ * rate_hz_);
        // Clamping at the limit keeps the conversion to int64 defined for huge times.
        return sample >= double(samples_.limit()) ? samples_.limit() : std::int64_t(sample);
    }

    // The common row "time,0,1,...": its time and values without splitting
    // it into fields; nothing for any other row.
    std::optional<std::uint8_t> plain_row(QByteArrayView line, QByteArrayView& time) const
    {
        if (!fast_rows_)
            return std::nullopt;
        // With one time column, a plain row ends in columns - 1 pairs of separator and digit. For
        // nine columns these are the last 16 bytes, and everything before them is the time.
        const qsizetype levels = 2 * (columns_ - 1);
        const qsizetype time_end = line.size() - levels;
        if (time_end < 1)
            return std::nullopt;
        const char* p = line.data() + time_end;
        unsigned values = 0;
        for (qsizetype c = 0; c < columns_ - 1; ++c, p += 2) {
            // The unsigned difference turns any byte below '0' into a large value, so one check
            // refuses everything but '0' and '1'.
            const unsigned level = unsigned(p[1]) - unsigned('0');
            if (p[0] != separator_ || level > 1)
                return std::nullopt;
            // Only the first eight columns become bits; column c + 1 is bit c.
            if (c < 8)
                values |= level << c;
        }
        time = line.first(time_end);
        // A separator, quote or space in the time means extra, quoted or padded fields, which the
        // splitting path handles.
        for (const char c : time) {
            if (c == separator_ || c == '"' || c == ' ')
                return std::nullopt;
        }
        return static_cast<std::uint8_t>(values);
    }

    std::uint8_t values_of() const
    {
        // Every logic column must hold 0 or 1, even one that no lane takes.
        for (const int c : logic_columns_) {
            const QByteArrayView field = fields_[c];
            if (field != "0" && field != "1")
                fail(QStringLiteral("Spalte %1: \"%2\" ist weder 0 noch 1").arg(c + 1).arg(shown(field)));
        }
        unsigned values = 0;
        for (qsizetype lane = 0; lane < lanes_.size(); ++lane) {
            if (lanes_[lane] >= 0 && fields_[lanes_[lane]] == "1")
                values |= 1u << lane;
        }
        return static_cast<std::uint8_t>(values);
    }

    void fill_to(std::int64_t end)
    {
        // Rows that fall on a sample already written append nothing.
        if (end > samples_.size()) {
            samples_.append_repeated(end - samples_.size(), char(current_));
            last_written_ = current_;
        }
    }

    // One over the shortest time between two rows, to six digits: decimal
    // times carry rounding noise ("1.00000000008 MHz").
    double rate_keeping_every_row() const
    {
        const double rate = 1.0 / shortest_step_;
        // The rate is rounded to six significant digits. A shortest step of 3.6667 µs gives
        // 272727.27 Hz, with scale 10^(5 - 5) = 1, so 272727 Hz.
        const double scale = std::pow(10.0, std::floor(std::log10(rate)) - 5);
        return std::round(rate / scale) * scale;
    }

    // The shortest time between two rows, in seconds: one over it is the
    // coarsest rate that keeps every row apart.
    void note_step(QByteArrayView time)
    {
        // Time columns with a libsigrok period, and first columns that hold no time, are skipped.
        if (first_ != FirstColumn::Time || sigrok_period_ > 0)
            return;
        QByteArray decimal = time.toByteArray();
        if (separator_ == ';')
            decimal.replace(',', '.');
        double value = 0;
        // sample_of has already checked this text, so the parse result is not looked at.
        std::from_chars(decimal.constData(), decimal.constData() + decimal.size(), value);
        const double seconds = value * time_unit_;
        // Only rising times count, so equal times and the first row leave the step unchanged.
        if (previous_seconds_ && seconds > *previous_seconds_)
            shortest_step_ = std::min(shortest_step_, seconds - *previous_seconds_);
        previous_seconds_ = seconds;
    }

    ChannelChoice choice_;
    LineReader& in_;
    double rate_hz_;
    QStringList* notes_;
    ReadDetails* details_;
    Burst burst_;
    SampleCollector samples_;
    char separator_ = ',';
    qsizetype columns_ = 0;
    FirstColumn first_ = FirstColumn::Time;
    double time_unit_ = 1;        // seconds per unit of the time column
    double sigrok_period_ = 0;    // libsigrok's period in units of its time column; 0: none
    // Subtracted from each index: 1 for libsigrok files, else 0.
    int index_base_ = 0;
    bool guessed_time_ = false;
    QString first_heading_;
    bool sigrok_ = false;
    std::optional<double> file_rate_;
    std::optional<int> comment_channels_;
    QStringList comment_names_;
    QList<int> lanes_;          // the column of lane 0, 1, ... (-1: none)
    QList<int> logic_columns_;  // every logic column, taken or not
    bool fast_rows_ = false;
    std::optional<QByteArray> held_;  // a row read ahead
    // Owns the bytes of the row taken from held_, for the view that next_row gives out.
    QByteArray held_line_;
    QList<QByteArrayView> fields_;
    // The unquoted copies of quoted fields that fields_ points into.
    QList<QByteArray> storage_;
    // The levels of the latest row, written to samples only once a later row or the end comes.
    std::uint8_t current_ = 0;
    // The levels of the last sample appended, used to tell whether a row on the same sample was
    // lost.
    std::uint8_t last_written_ = 0;
    // At 1 MHz, rows at 0.0000010 s and 0.0000012 s both fall on sample 1, so the first row's
    // levels never reach a sample and are counted here when they differ from the last sample
    // written.
    std::int64_t merged_ = 0;
    std::optional<double> previous_seconds_;
    // Infinite until two rising times are seen; after that the note can name a rate.
    double shortest_step_ = std::numeric_limits<double>::infinity();
    const ReadTracking* tracking_;
    MarkPlacer marks_;
};

}  // namespace

Burst read_csv(LineReader& in, double rate_hz, QStringList* notes, ReadDetails* details,
               const SampleConsumer* consumer, const QStringList& channels, const ReadTracking* tracking)
{
    return CsvReader(in, rate_hz, notes, details, consumer, channels, tracking).read();
}

namespace {

std::unique_ptr<SampleWriter> open_csv_writer(BlockWriter& out, const QStringList& names, double rate_hz,
                                              const ExportOptions& options, const QString&)
{
    // The file name goes unused; only the row mode is taken from the options.
    return std::make_unique<CsvStream>(out, names, rate_hz, options.csv_rows);
}

Burst read_csv_input(const ReadInput& in, double rate_hz, QStringList* notes, ReadDetails* details,
                     const SampleConsumer* consumer, const QStringList& channels)
{
    LineReader lines(in.fd, in.shown_name, in.tracking);
    return read_csv(lines, given_or_analyser_rate(rate_hz), notes, details, consumer, channels, in.tracking);
}

}  // namespace

// Binds the CSV writer and reader above to InterchangeFormat::Csv under "csv".
const FormatRow csv_format_row{
    InterchangeFormat::Csv, "csv", {.rate = false, .name_blanks = true, .outer_blanks = true}, 0.0, &open_csv_writer, &read_csv_input};

}  // namespace interchange
