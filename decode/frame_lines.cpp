#include "decode/frame_lines.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace decode {

namespace {

// Lines are written straight into the writer's memory: a busy capture gives
// millions of frames, and formatting is most of the time a decode takes.
// The room is made by the caller (frame_line_room). A byte written through
// a char pointer may be any object for the compiler, the write position
// too: the loops below keep it in a local.
class LineSpace {
public:
    explicit LineSpace(char* at) : begin_(at), at_(at) {}
    LineSpace(const LineSpace&) = delete;
    LineSpace& operator=(const LineSpace&) = delete;

    char* end() const { return at_; }

    qsizetype written() const { return at_ - begin_; }
    void put(char c) { *at_++ = c; }
    void put(const char* text, std::size_t size)
    {
        std::memcpy(at_, text, size);
        at_ += size;
    }
    // A name (a few letters): copied as it is counted.
    qsizetype put(const char* text)
    {
        char* at = at_;
        while (*text)
            *at++ = *text++;
        const qsizetype size = at - at_;
        at_ = at;
        return size;
    }
    void put_blanks(qsizetype count)
    {
        // A column's padding is short: sixteen blanks in one store, `count`
        // of them kept (the room has them spare).
        if (count <= 16)
            std::memset(at_, ' ', 16);
        else
            std::memset(at_, ' ', std::size_t(count));
        at_ += count;
    }
    template <typename Integer>
    void put_number(Integer value)
    {
        at_ = std::to_chars(at_, at_ + 24, value).ptr;
    }
    // A number right-aligned in a column of `width` (at most 16): blanks,
    // then the digits written from the column's end back, two at a time.
    void put_number_right(std::int64_t value, int width)
    {
        if (value < 0 || value >= powers_of_ten[std::size_t(width)]) {
            put_number(value);  // no room for blanks
            return;
        }
        std::memset(at_, ' ', 16);
        char* const end = at_ + width;
        if (value <= std::numeric_limits<std::uint32_t>::max())
            put_digits_before(end, std::uint32_t(value));  // faster in 32 bits
        else
            put_digits_before(end, std::uint64_t(value));
        at_ = end;
    }
    // Nine decimals of `fraction` (1 to 10^9 - 1) without their trailing
    // zeros, in three groups of three (one byte past them is overwritten).
    void put_nine_decimals(std::uint32_t fraction);
    void put_utf8(const QString& text)
    {
        QStringEncoder encoder(QStringEncoder::Utf8);
        at_ = encoder.appendToBuffer(at_, text);
    }
    void drop_trailing_blanks()
    {
        char* at = at_;
        while (at > begin_ && at[-1] == ' ')
            --at;
        at_ = at;
    }

    // Room the parts of a frame need at most besides the fixed columns.
    static qsizetype utf8_room(const QString& text) { return 3 * text.size(); }
    static qsizetype hex_room(const FrameValue& value) { return value.bits > 64 ? 2 * value.wide.size() : 16; }

private:
    // The digits of `value` ending before `end`.
    template <typename Unsigned>
    static void put_digits_before(char* end, Unsigned value)
    {
        char* at = end;
        while (value >= 10) {
            at -= 2;
            std::memcpy(at, two_digits[value % 100].data(), 2);
            value /= 100;
        }
        if (value != 0 || at == end)
            *--at = char('0' + value);
    }

    static constexpr auto powers_of_ten = [] {
        std::array<std::int64_t, 17> powers{1};
        for (std::size_t i = 1; i < powers.size(); ++i)
            powers[i] = powers[i - 1] * 10;
        return powers;
    }();
    // "00".."99".
    static constexpr auto two_digits = [] {
        std::array<std::array<char, 2>, 100> table{};
        for (int n = 0; n < 100; ++n)
            table[std::size_t(n)] = {char('0' + n / 10), char('0' + n % 10)};
        return table;
    }();

    char* begin_;
    char* at_;
};

// Numbers, times, the decoder's, role's and type's names, the separators and
// the spare blanks of a padding of one line; what a frame adds is counted by
// frame_line_room.
constexpr qsizetype fixed_room = 256;

}  // namespace

qsizetype frame_line_room(const Frame& frame)
{
    return fixed_room + LineSpace::hex_room(frame.value) + LineSpace::hex_room(frame.mosi)
           + LineSpace::hex_room(frame.miso) + LineSpace::utf8_room(frame.error) + LineSpace::utf8_room(frame.text);
}

namespace {

// "000".."999" and, in the fourth byte, how many of the three digits are
// trailing zeros: a group is one store, and the zeros are dropped without
// reading the digits back.
constexpr auto three_digits = [] {
    std::array<std::array<char, 4>, 1000> table{};
    for (int n = 0; n < 1000; ++n) {
        const char zeros = n == 0 ? 3 : n % 100 == 0 ? 2 : n % 10 == 0 ? 1 : 0;
        table[std::size_t(n)] = {char('0' + n / 100), char('0' + n / 10 % 10), char('0' + n % 10), zeros};
    }
    return table;
}();

void LineSpace::put_nine_decimals(std::uint32_t fraction)
{
    const auto& high = three_digits[fraction / 1000000];
    const auto& middle = three_digits[fraction / 1000 % 1000];
    const auto& low = three_digits[fraction % 1000];
    char* const at = at_;
    std::memcpy(at, high.data(), 4);
    std::memcpy(at + 3, middle.data(), 4);
    std::memcpy(at + 6, low.data(), 4);
    const int zeros = low[3] < 3 ? low[3] : middle[3] < 3 ? 3 + middle[3] : 6 + high[3];
    at_ = at + 9 - zeros;
}

// Seconds to the nanosecond, without trailing zeros: "0.000304", "12".
// Whole nanoseconds are formatted as integers, much faster than a double.
void put_seconds(LineSpace& out, std::int64_t samples, const SampleClock& clock)
{
    std::optional<std::uint64_t> whole = clock.integer_nanoseconds(samples);
    if (!whole) {
        const long double nanoseconds = std::round(static_cast<long double>(samples) * 1e9L / clock.rate_hz());
        if (nanoseconds >= 0 && nanoseconds < 9e18L)
            whole = static_cast<std::uint64_t>(nanoseconds);
    }
    if (whole) {
        const std::uint64_t total = *whole;
        out.put_number(total / 1000000000u);
        const auto fraction = std::uint32_t(total % 1000000000u);
        if (fraction != 0) {
            out.put('.');
            out.put_nine_decimals(fraction);
        }
        return;
    }
    char digits[48];
    const auto result = std::to_chars(digits, digits + sizeof digits, double(samples) / clock.rate_hz(),
                                      std::chars_format::fixed, 9);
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
    const qsizetype size = out.put(text);
    out.put_blanks(std::max<qsizetype>(1, width - size));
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

char* write_text_line(char* at, const Frame& frame, const SampleClock& clock)
{
    LineSpace out(at);
    put_seconds(out, frame.start, clock);
    out.put_blanks(std::max<qsizetype>(1, 15 - out.written()));
    out.put_number_right(frame.start, 12);
    out.put("  ", 2);
    put_column(out, frame.decoder, 9);
    put_column(out, frame.role, 6);
    // The type's column is padded only for something after it: the blanks
    // at a line's end are dropped anyway.
    const bool more = frame.mosi.present() || frame.miso.present() || frame.value.present() || !frame.text.isEmpty()
                      || !frame.error.isEmpty();
    if (more)
        put_column(out, frame_type_name(frame.type), 15);
    else
        out.put(frame_type_name(frame.type));
    put_shown_value(out, frame);
    if (!frame.error.isEmpty()) {
        out.put("  Fehler: ");
        out.put_utf8(frame.error);
    }
    out.drop_trailing_blanks();
    out.put('\n');
    return out.end();
}

char* write_csv_line(char* at, const Frame& frame, const SampleClock& clock)
{
    LineSpace out(at);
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
    put_seconds(out, frame.start, clock);
    out.put(',');
    put_seconds(out, frame.end - frame.start, clock);
    out.put(',');
    put_number_text(out, frame.value);
    out.put(',');
    put_number_text(out, frame.mosi);
    out.put(',');
    put_number_text(out, frame.miso);
    out.put(',');
    put_csv_field(out, frame.error);
    out.put('\n');
    return out.end();
}

}  // namespace

SampleClock::SampleClock(double rate_hz) : rate_hz_(rate_hz)
{
    if (rate_hz >= 1 && rate_hz <= 1e15 && rate_hz == double(std::uint64_t(rate_hz))) {
        whole_hz_ = std::uint64_t(rate_hz);
        if (1'000'000'000u % whole_hz_ == 0)
            nanoseconds_per_sample_ = 1'000'000'000u / whole_hz_;
    }
}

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

char* write_frame_line(char* at, FrameLines kind, const Frame& frame, const SampleClock& clock)
{
    return kind == FrameLines::Csv ? write_csv_line(at, frame, clock) : write_text_line(at, frame, clock);
}

void append_frame_line(QByteArray& out, FrameLines kind, const Frame& frame, const SampleClock& clock)
{
    if (kind == FrameLines::Jsonl) {
        out += frame_line(kind, frame, clock.rate_hz());
        return;
    }
    const qsizetype start = out.size();
    out.resize(start + frame_line_room(frame));
    char* const begin = out.data() + start;
    out.resize(start + (write_frame_line(begin, kind, frame, clock) - begin));
}

void append_frame_line(QByteArray& out, FrameLines kind, const Frame& frame, double rate_hz)
{
    append_frame_line(out, kind, frame, SampleClock(rate_hz));
}

}  // namespace decode
