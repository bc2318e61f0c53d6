#include "decode/frame_lines.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringEncoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace decode {

namespace {

// Lines are written straight into the buffer's memory: a busy capture gives
// millions of frames, and formatting is most of the time a decode takes.
// Room for the longest line the frame can give is made first; what is not
// used is cut off when the line is done.
class LineSpace {
public:
    LineSpace(QByteArray& out, qsizetype most) : out_(out), start_(out.size())
    {
        out_.resize(start_ + most);
        begin_ = out_.data() + start_;
        at_ = begin_;
    }
    ~LineSpace() { out_.resize(start_ + (at_ - begin_)); }
    LineSpace(const LineSpace&) = delete;
    LineSpace& operator=(const LineSpace&) = delete;

    qsizetype written() const { return at_ - begin_; }
    void put(char c) { *at_++ = c; }
    void put(const char* text, std::size_t size)
    {
        std::memcpy(at_, text, size);
        at_ += size;
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void put_blanks(qsizetype count)
    {
        std::memset(at_, ' ', std::size_t(count));
        at_ += count;
    }
    template <typename Integer>
    void put_number(Integer value)
    {
        at_ = std::to_chars(at_, at_ + 24, value).ptr;
    }
    // A number right-aligned in a column of `width`.
    void put_number_right(std::int64_t value, int width)
    {
        char digits[24];
        const auto length = std::to_chars(digits, digits + sizeof digits, value).ptr - digits;
        put_blanks(std::max<std::ptrdiff_t>(0, width - length));
        put(digits, std::size_t(length));
    }
    void put_utf8(const QString& text)
    {
        QStringEncoder encoder(QStringEncoder::Utf8);
        at_ = encoder.appendToBuffer(at_, text);
    }
    void drop_trailing_blanks()
    {
        while (at_ > begin_ && at_[-1] == ' ')
            --at_;
    }

    // Room the parts of a frame need at most besides the fixed columns.
    static qsizetype utf8_room(const QString& text) { return 3 * text.size(); }
    static qsizetype hex_room(const FrameValue& value) { return value.bits > 64 ? 2 * value.wide.size() : 16; }

private:
    QByteArray& out_;
    qsizetype start_;
    char* begin_;
    char* at_;
};

// Numbers, times, the decoder's, role's and type's names and the separators
// of one line; what a frame adds is counted by frame_room.
constexpr qsizetype fixed_room = 256;

qsizetype frame_room(const Frame& frame)
{
    return fixed_room + LineSpace::hex_room(frame.value) + LineSpace::hex_room(frame.mosi)
           + LineSpace::hex_room(frame.miso) + LineSpace::utf8_room(frame.error) + LineSpace::utf8_room(frame.text);
}

// The whole nanoseconds of `samples` at a rate of whole Hz, rounded half
// up, in integers: the same as the long double's quotient rounded (its 64
// bits hold 2·samples·10^9 exactly, and its error is below a quarter of the
// least distance of such a quotient from a half).
std::optional<std::uint64_t> integer_nanoseconds(std::int64_t samples, double rate_hz)
{
    constexpr std::int64_t most_samples = (std::int64_t(1) << 61) / 1'000'000'000;
    if (samples < 0 || samples > most_samples || !(rate_hz >= 1 && rate_hz <= 1e15)
        || rate_hz != double(std::uint64_t(rate_hz)))
        return std::nullopt;
    const auto rate = std::uint64_t(rate_hz);
    return (2 * std::uint64_t(samples) * 1'000'000'000u + rate) / (2 * rate);
}

// Seconds to the nanosecond, without trailing zeros: "0.000304", "12".
// Whole nanoseconds are formatted as integers, much faster than a double.
void put_seconds(LineSpace& out, std::int64_t samples, double rate_hz)
{
    std::optional<std::uint64_t> whole = integer_nanoseconds(samples, rate_hz);
    if (!whole) {
        const long double nanoseconds = std::round(static_cast<long double>(samples) * 1e9L / rate_hz);
        if (nanoseconds >= 0 && nanoseconds < 9e18L)
            whole = static_cast<std::uint64_t>(nanoseconds);
    }
    if (whole) {
        const std::uint64_t total = *whole;
        out.put_number(total / 1000000000u);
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
        out.put('.');
        out.put(digits, std::size_t(length));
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
    out.put(digits, std::size_t(last - digits));
}

void put_hex(LineSpace& out, const FrameValue& value)
{
    static const char hex_digits[] = "0123456789ABCDEF";
    if (value.bits > 64) {
        for (const char byte : value.wide) {
            out.put(hex_digits[std::uint8_t(byte) >> 4]);
            out.put(hex_digits[std::uint8_t(byte) & 0xf]);
        }
        return;
    }
    const int count = std::max(1, (value.bits + 3) / 4);
    for (int i = 0; i < count; ++i)
        out.put(hex_digits[(value.number >> (4 * (count - 1 - i))) & 0xf]);
}

// Left-aligned in a column of `width`, at least one blank after it.
void put_column(LineSpace& out, const char* text, int width)
{
    const std::size_t size = std::strlen(text);
    out.put(text, size);
    out.put_blanks(std::max<qsizetype>(1, width - qsizetype(size)));
}

// A number up to 64 bits, hex text ("0x...") past them.
void put_number_text(LineSpace& out, const FrameValue& value)
{
    if (!value.present())
        return;
    if (value.bits > 64) {
        out.put("0x", 2);
        put_hex(out, value);
        return;
    }
    out.put_number(value.number);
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

// Quoted where it holds a comma or a quote, the quotes doubled.
void put_csv_field(LineSpace& out, const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"'))) {
        out.put_utf8(text);
        return;
    }
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    out.put('"');
    out.put_utf8(quoted);
    out.put('"');
}

// "48 'H'", "MOSI 9F MISO 00", "33 Read ROM".
void put_shown_value(LineSpace& out, const Frame& frame)
{
    const qsizetype start = out.written();
    if (frame.mosi.present()) {
        out.put("MOSI ", 5);
        put_hex(out, frame.mosi);
    }
    if (frame.miso.present()) {
        if (out.written() > start)
            out.put(' ');
        out.put("MISO ", 5);
        put_hex(out, frame.miso);
    }
    if (frame.value.present()) {
        put_hex(out, frame.value);
        if (frame.value.bits <= 8 && frame.value.number >= 0x20 && frame.value.number < 0x7f) {
            out.put(" '", 2);
            out.put(char(frame.value.number));
            out.put('\'');
        }
    }
    if (!frame.text.isEmpty()) {
        out.put(' ');
        out.put_utf8(frame.text);
    }
}

void append_text_line(QByteArray& line, const Frame& frame, double rate_hz)
{
    LineSpace out(line, frame_room(frame));
    put_seconds(out, frame.start, rate_hz);
    out.put_blanks(std::max<qsizetype>(1, 15 - out.written()));
    out.put_number_right(frame.start, 12);
    out.put("  ", 2);
    put_column(out, frame.decoder, 9);
    put_column(out, frame.role, 6);
    put_column(out, frame_type_name(frame.type), 15);
    put_shown_value(out, frame);
    if (!frame.error.isEmpty()) {
        out.put("  Fehler: ");
        out.put_utf8(frame.error);
    }
    out.drop_trailing_blanks();
    out.put('\n');
}

void append_csv_line(QByteArray& line, const Frame& frame, double rate_hz)
{
    LineSpace out(line, frame_room(frame));
    out.put(frame.decoder);
    out.put(',');
    out.put(frame.role);
    out.put(',');
    out.put(frame_type_name(frame.type));
    out.put(',');
    out.put_number(frame.start);
    out.put(',');
    out.put_number(frame.end);
    out.put(',');
    put_seconds(out, frame.start, rate_hz);
    out.put(',');
    put_seconds(out, frame.end - frame.start, rate_hz);
    out.put(',');
    put_number_text(out, frame.value);
    out.put(',');
    put_number_text(out, frame.mosi);
    out.put(',');
    put_number_text(out, frame.miso);
    out.put(',');
    put_csv_field(out, frame.error);
    out.put('\n');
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
