#include "files/csv_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

namespace interchange {

namespace {

QByteArray quoted_if_needed(const QString& name)
{
    QByteArray bytes = name.toUtf8();
    const bool plain = !bytes.contains(',') && !bytes.contains(';') && !bytes.contains('"') && !bytes.contains('\n')
                       && !bytes.contains('\r') && bytes == bytes.trimmed();
    if (plain)
        return bytes;
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

}  // namespace

void write_csv(BlockWriter& out, const Burst& burst, CsvRows rows)
{
    out.append("Zeit [s]");
    for (int c = 0; c < 8; ++c) {
        out.append(',');
        out.append(quoted_if_needed(channel_name(burst.names, c)));
    }
    out.append('\n');
    const auto* samples = reinterpret_cast<const std::uint8_t*>(burst.samples.constData());
    const qsizetype count = burst.samples.size();
    char row[64];
    for (qsizetype k = 0; k < count; ++k) {
        if (rows == CsvRows::PerChange && k > 0 && k < count - 1 && samples[k] == samples[k - 1])
            continue;
        char* end = std::to_chars(row, row + 40, double(k) / burst.rate_hz).ptr;
        for (int c = 0; c < 8; ++c) {
            *end++ = ',';
            *end++ = char('0' + ((samples[k] >> c) & 1));
        }
        *end++ = '\n';
        out.append(QByteArrayView(row, end - row));
    }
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
            while (i < line.size() && line[i] != separator)
                ++i;
            storage.append(field);
            fields.append(storage.constLast());
        } else {
            const qsizetype start = i;
            while (i < line.size() && line[i] != separator)
                ++i;
            fields.append(line.sliced(start, i - start).trimmed());
        }
        if (i >= line.size())
            return true;
        ++i;  // the separator
    }
}

// The first comma or semicolon outside quotes; a comma where there is none.
char separator_of(QByteArrayView header)
{
    bool quoted = false;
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
    for (const char c : line) {
        if (c != ' ' && c != '\t')
            return false;
    }
    return true;
}

class CsvReader {
public:
    CsvReader(LineReader& in, double rate_hz, QStringList* notes)
        : in_(in)
        , rate_hz_(rate_hz)
        , notes_(notes)
    {
        burst_.rate_hz = rate_hz;
        burst_.names = default_channel_names();
    }

    Burst read()
    {
        read_header();
        QByteArrayView line;
        bool first = true;
        std::int64_t last = 0;
        while (in_.next(line)) {
            if (is_blank_line(line))
                continue;
            QByteArrayView time;
            std::optional<std::uint8_t> row_values = plain_row(line, time);
            if (!row_values) {
                if (!split_fields(line, separator_, fields_, storage_))
                    fail(QStringLiteral("Anführungszeichen nicht geschlossen"));
                if (fields_.size() != columns_)
                    fail(QStringLiteral("%1 Felder statt %2").arg(fields_.size()).arg(columns_));
                time = fields_[0];
                row_values = values_of();
            }
            const std::int64_t sample = sample_of(time);
            if (!first && sample < last)
                fail(QStringLiteral("Die Zeit \"%1\" liegt vor der der vorigen Zeile").arg(QString::fromUtf8(time.first(std::min<qsizetype>(40, time.size())))));
            const std::uint8_t values = *row_values;
            if (sample >= interchange_max_samples) {
                fill_to(interchange_max_samples);
                note(notes_, QStringLiteral("Nur die ersten %1 Abtastwerte werden übernommen; der Rest der Datei "
                                            "wird nicht gelesen")
                                 .arg(interchange_max_samples));
                return std::move(burst_);
            }
            if (first)
                current_ = values;
            fill_to(sample);
            current_ = values;
            first = false;
            last = sample;
        }
        if (!first)
            fill_to(last + 1);
        return std::move(burst_);
    }

private:
    [[noreturn]] void fail(const QString& reason) const { fail_at_line(in_.shown_name(), in_.line_number(), reason); }

    void read_header()
    {
        QByteArrayView line;
        do {
            if (!in_.next(line))
                fail_in_file(in_.shown_name(), QStringLiteral("Die Kopfzeile fehlt"));
        } while (is_blank_line(line));
        separator_ = separator_of(line);
        if (!split_fields(line, separator_, fields_, storage_))
            fail(QStringLiteral("Anführungszeichen nicht geschlossen"));
        columns_ = fields_.size();
        if (columns_ < 2)
            fail(QStringLiteral("Die Kopfzeile nennt keine Kanäle (Zeit, dann ein Feld je Kanal)"));
        const QByteArray first = fields_[0].toByteArray().toLower();
        by_index_ = first == "sample" || first == "index" || first == "abtastwert";
        QStringList dropped;
        for (qsizetype c = 1; c < columns_; ++c) {
            const QString name = QString::fromUtf8(fields_[c]);
            if (c <= 8)
                burst_.names[c - 1] = name.isEmpty() ? channel_name({}, int(c - 1)) : name;
            else if (dropped.size() < 20)
                dropped.append(name);
        }
        if (columns_ > 9)
            note(notes_, QStringLiteral("Nur die ersten 8 Kanäle werden übernommen; weggelassen: %1")
                             .arg(dropped.join(QStringLiteral(", "))));
    }

    std::int64_t sample_of(QByteArrayView field) const
    {
        QByteArray decimal_point;
        if (separator_ == ';' && field.contains(',')) {
            decimal_point = field.toByteArray().replace(',', '.');
            field = decimal_point;
        }
        const QByteArrayView text = field;
        if (by_index_) {
            std::int64_t index = 0;
            const auto result = std::from_chars(text.constData(), text.constData() + text.size(), index);
            if (result.ec != std::errc() || result.ptr != text.constData() + text.size() || index < 0)
                fail(QStringLiteral("Ungültige Abtastwertnummer \"%1\"").arg(QString::fromUtf8(text.first(std::min<qsizetype>(40, text.size())))));
            return std::min<std::int64_t>(index, interchange_max_samples);
        }
        double seconds = 0;
        const auto result = std::from_chars(text.constData(), text.constData() + text.size(), seconds);
        if (result.ec != std::errc() || result.ptr != text.constData() + text.size() || !(seconds >= 0)
            || !std::isfinite(seconds))
            fail(QStringLiteral("Ungültige Zeit \"%1\"").arg(QString::fromUtf8(text.first(std::min<qsizetype>(40, text.size())))));
        const double sample = std::round(seconds * rate_hz_);
        return sample >= interchange_max_samples ? std::int64_t(interchange_max_samples) : std::int64_t(sample);
    }

    // The common row "time,0,1,...": its time and values without splitting
    // it into fields; nothing for any other row.
    std::optional<std::uint8_t> plain_row(QByteArrayView line, QByteArrayView& time) const
    {
        const qsizetype levels = 2 * (columns_ - 1);
        const qsizetype time_end = line.size() - levels;
        if (time_end < 1)
            return std::nullopt;
        const char* p = line.data() + time_end;
        unsigned values = 0;
        for (qsizetype c = 0; c < columns_ - 1; ++c, p += 2) {
            const unsigned level = unsigned(p[1]) - unsigned('0');
            if (p[0] != separator_ || level > 1)
                return std::nullopt;
            if (c < 8)
                values |= level << c;
        }
        time = line.first(time_end);
        for (const char c : time) {
            if (c == separator_ || c == '"' || c == ' ')
                return std::nullopt;
        }
        return static_cast<std::uint8_t>(values);
    }

    std::uint8_t values_of() const
    {
        unsigned values = 0;
        for (qsizetype c = 1; c < columns_; ++c) {
            const QByteArrayView field = fields_[c];
            if (field != "0" && field != "1")
                fail(QStringLiteral("Spalte %1: \"%2\" ist weder 0 noch 1").arg(c + 1).arg(QString::fromUtf8(field.first(std::min<qsizetype>(40, field.size())))));
            if (c <= 8 && field == "1")
                values |= 1u << (c - 1);
        }
        return static_cast<std::uint8_t>(values);
    }

    void fill_to(std::int64_t end)
    {
        if (end > burst_.samples.size())
            burst_.samples.append(qsizetype(end - burst_.samples.size()), char(current_));
    }

    LineReader& in_;
    double rate_hz_;
    QStringList* notes_;
    Burst burst_;
    char separator_ = ',';
    qsizetype columns_ = 0;
    bool by_index_ = false;
    QList<QByteArrayView> fields_;
    QList<QByteArray> storage_;
    std::uint8_t current_ = 0;
};

}  // namespace

Burst read_csv(LineReader& in, double rate_hz, QStringList* notes)
{
    return CsvReader(in, rate_hz, notes).read();
}

}  // namespace interchange
