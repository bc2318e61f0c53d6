#include "decode/frame_lines.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace decode {

namespace {

// Lines are built straight into bytes: a busy capture gives millions of
// frames, and formatting is most of the time a decode takes.
void append_number(QByteArray& out, std::uint64_t value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr - digits);
}

void append_signed(QByteArray& out, std::int64_t value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr - digits);
}

// Seconds to the nanosecond, without trailing zeros: "0.000304", "12".
// Whole nanoseconds are formatted as integers, much faster than a double.
void append_seconds(QByteArray& out, std::int64_t samples, double rate_hz)
{
    const long double nanoseconds = std::round(static_cast<long double>(samples) * 1e9L / rate_hz);
    if (nanoseconds >= 0 && nanoseconds < 9e18L) {
        const auto total = static_cast<std::uint64_t>(nanoseconds);
        append_number(out, total / 1000000000u);
        std::uint64_t fraction = total % 1000000000u;
        if (fraction == 0)
            return;
        char digits[9];
        for (int i = 8; i >= 0; --i) {
            digits[i] = char('0' + fraction % 10);
            fraction /= 10;
        }
        int length = 9;
        while (digits[length - 1] == '0')
            --length;
        out += '.';
        out.append(digits, length);
        return;
    }
    char digits[48];
    const auto result =
        std::to_chars(digits, digits + sizeof digits, double(samples) / rate_hz, std::chars_format::fixed, 9);
    const char* last = result.ptr;
    while (last > digits && last[-1] == '0')
        --last;
    if (last > digits && last[-1] == '.')
        --last;
    out.append(digits, last - digits);
}

void append_hex(QByteArray& out, const FrameValue& value)
{
    if (value.bits > 64) {
        out += value.wide.toHex().toUpper();
        return;
    }
    char digits[17];
    const int count = std::max(1, (value.bits + 3) / 4);
    static const char hex_digits[] = "0123456789ABCDEF";
    for (int i = 0; i < count; ++i)
        digits[i] = hex_digits[(value.number >> (4 * (count - 1 - i))) & 0xf];
    out.append(digits, count);
}

// Left-aligned in a column of `width`, at least one blank after it.
void append_column(QByteArray& out, QByteArrayView text, int width)
{
    out.append(text);
    out.append(std::max<qsizetype>(1, width - text.size()), ' ');
}

// A number up to 64 bits, hex text ("0x...") past them.
void append_number_text(QByteArray& out, const FrameValue& value)
{
    if (!value.present())
        return;
    if (value.bits > 64) {
        out += "0x";
        append_hex(out, value);
        return;
    }
    append_number(out, value.number);
}

QJsonValue json_value(const FrameValue& value)
{
    if (value.bits > 64)
        return QStringLiteral("0x") + value.hex();
    // Exact in a double up to 2^53; beyond, the hex text keeps every bit.
    if (value.number >= (std::uint64_t(1) << 53))
        return QStringLiteral("0x") + value.hex();
    return double(value.number);
}

void append_csv_field(QByteArray& out, const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"'))) {
        out += text.toUtf8();
        return;
    }
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    out += '"' + quoted.toUtf8() + '"';
}

// "48 'H'", "MOSI 9F MISO 00", "33 Read ROM".
void append_shown_value(QByteArray& out, const Frame& frame)
{
    const qsizetype start = out.size();
    if (frame.mosi.present()) {
        out += "MOSI ";
        append_hex(out, frame.mosi);
    }
    if (frame.miso.present()) {
        if (out.size() > start)
            out += ' ';
        out += "MISO ";
        append_hex(out, frame.miso);
    }
    if (frame.value.present()) {
        append_hex(out, frame.value);
        if (frame.value.bits <= 8 && frame.value.number >= 0x20 && frame.value.number < 0x7f) {
            out += " '";
            out += char(frame.value.number);
            out += '\'';
        }
    }
    if (!frame.text.isEmpty()) {
        out += ' ';
        out += frame.text.toUtf8();
    }
}

void append_text_line(QByteArray& line, const Frame& frame, double rate_hz)
{
    const qsizetype time_start = line.size();
    append_seconds(line, frame.start, rate_hz);
    line.append(std::max<qsizetype>(1, 15 - (line.size() - time_start)), ' ');
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, frame.start);
    line.append(std::max<std::ptrdiff_t>(0, 12 - (result.ptr - digits)), ' ');
    line.append(digits, result.ptr - digits);
    line += "  ";
    append_column(line, frame.decoder, 9);
    append_column(line, frame.role, 6);
    append_column(line, frame_type_name(frame.type), 15);
    append_shown_value(line, frame);
    if (!frame.error.isEmpty()) {
        line += "  Fehler: ";
        line += frame.error.toUtf8();
    }
    while (line.size() > time_start && line.endsWith(' '))
        line.chop(1);
    line += '\n';
}

void append_csv_line(QByteArray& line, const Frame& frame, double rate_hz)
{
    line += frame.decoder;
    line += ',';
    line += frame.role;
    line += ',';
    line += frame_type_name(frame.type);
    line += ',';
    append_signed(line, frame.start);
    line += ',';
    append_signed(line, frame.end);
    line += ',';
    append_seconds(line, frame.start, rate_hz);
    line += ',';
    append_seconds(line, frame.end - frame.start, rate_hz);
    line += ',';
    append_number_text(line, frame.value);
    line += ',';
    append_number_text(line, frame.mosi);
    line += ',';
    append_number_text(line, frame.miso);
    line += ',';
    append_csv_field(line, frame.error);
    line += '\n';
}

}  // namespace

QByteArray frame_lines_header(FrameLines kind)
{
    switch (kind) {
    case FrameLines::Csv:
        return "decoder,role,type,start_sample,end_sample,start_time,duration,value,mosi,miso,error\n";
    case FrameLines::Text:
        return QStringLiteral("%1 %2  %3 %4 %5 %6\n")
            .arg(QStringLiteral("Zeit [s]"), -14)
            .arg(QStringLiteral("Sample"), 12)
            .arg(QStringLiteral("Dekoder"), -8)
            .arg(QStringLiteral("Rolle"), -5)
            .arg(QStringLiteral("Art"), -14)
            .arg(QStringLiteral("Wert"))
            .toUtf8();
    case FrameLines::Jsonl:
        return {};
    }
    return {};
}

QByteArray frame_line(FrameLines kind, const Frame& frame, double rate_hz)
{
    switch (kind) {
    case FrameLines::Csv:
    case FrameLines::Text: {
        QByteArray line;
        append_frame_line(line, kind, frame, rate_hz);
        return line;
    }
    case FrameLines::Jsonl: {
        QJsonObject object{{QStringLiteral("decoder"), QString::fromLatin1(frame.decoder)},
                           {QStringLiteral("type"), QString::fromLatin1(frame_type_name(frame.type))},
                           {QStringLiteral("start"), double(frame.start)},
                           {QStringLiteral("end"), double(frame.end)}};
        if (*frame.role)
            object.insert(QStringLiteral("role"), QString::fromLatin1(frame.role));
        if (frame.value.present())
            object.insert(QStringLiteral("value"), json_value(frame.value));
        if (frame.mosi.present())
            object.insert(QStringLiteral("mosi"), json_value(frame.mosi));
        if (frame.miso.present())
            object.insert(QStringLiteral("miso"), json_value(frame.miso));
        if (!frame.text.isEmpty())
            object.insert(QStringLiteral("name"), frame.text);
        if (!frame.error.isEmpty())
            object.insert(QStringLiteral("error"), frame.error);
        return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    }
    }
    return {};
}

void append_frame_line(QByteArray& out, FrameLines kind, const Frame& frame, double rate_hz)
{
    switch (kind) {
    case FrameLines::Csv:
        return append_csv_line(out, frame, rate_hz);
    case FrameLines::Text:
        return append_text_line(out, frame, rate_hz);
    case FrameLines::Jsonl:
        out += frame_line(kind, frame, rate_hz);
        return;
    }
}

}  // namespace decode
