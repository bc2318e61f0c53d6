#include "platform/int_conversion.h"

#include "platform/failure.h"
#include "platform/messages.h"

#include <algorithm>

namespace {

// The text ends at its first zero byte.
QByteArrayView up_to_zero(QByteArrayView text)
{
    const qsizetype zero = text.indexOf('\0');
    return zero < 0 ? text : text.first(zero);
}

int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Hexadecimal digits up to the end or a zero byte: a 32-bit pattern, at most
// 8 digits after the leading zeros.
std::optional<std::uint32_t> parse_hex(const char* p, const char* end)
{
    if (p == end)
        return std::nullopt;
    std::uint32_t pattern = 0;
    int significant = 0;
    for (; p != end; ++p) {
        const int v = hex_digit_value(*p);
        if (v < 0)
            return std::nullopt;
        if (pattern == 0 && v == 0)
            continue;
        if (++significant > 8)
            return std::nullopt;
        pattern = (pattern << 4) | static_cast<std::uint32_t>(v);
    }
    return pattern;
}

// Decimal digits up to the end; the magnitude, capped just above 2^31 so
// that any number of digits cannot overflow.
std::optional<std::uint64_t> parse_decimal(const char* p, const char* end)
{
    if (p == end)
        return std::nullopt;
    constexpr std::uint64_t cap = std::uint64_t(1) << 32;
    std::uint64_t magnitude = 0;
    for (; p != end; ++p) {
        const unsigned digit = static_cast<unsigned char>(*p) - unsigned('0');
        if (digit > 9)
            return std::nullopt;
        magnitude = std::min(magnitude * 10 + digit, cap);
    }
    return magnitude;
}

int hex_prefix_length(const char* p, const char* end)
{
    if (p == end)
        return 0;
    if (*p == '$' || *p == 'x' || *p == 'X')
        return 1;
    if (*p == '0' && end - p >= 2 && (p[1] == 'x' || p[1] == 'X'))
        return 2;
    return 0;
}

}  // namespace

std::optional<std::int32_t> try_str_to_int(QByteArrayView text)
{
    // Called once per value of a signal file: plain pointer work, no Qt helpers.
    const char* p = text.data();
    const char* end = p + text.size();
    for (const char* q = p; q != end; ++q) {
        if (*q == '\0') {
            end = q;
            break;
        }
    }
    while (p != end && *p == ' ')
        ++p;

    bool negative = false;
    if (p != end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }

    if (const int prefix = hex_prefix_length(p, end)) {
        const auto pattern = parse_hex(p + prefix, end);
        if (!pattern)
            return std::nullopt;
        // Unsigned negation keeps -$80000000 at the lowest value without overflow.
        const std::uint32_t bits = negative ? 0u - *pattern : *pattern;
        return static_cast<std::int32_t>(bits);
    }

    const auto magnitude = parse_decimal(p, end);
    if (!magnitude)
        return std::nullopt;
    constexpr std::uint64_t lowest_magnitude = std::uint64_t(1) << 31;
    if (negative) {
        if (*magnitude > lowest_magnitude)
            return std::nullopt;
        return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(*magnitude));
    }
    if (*magnitude >= lowest_magnitude)
        return std::nullopt;
    return static_cast<std::int32_t>(*magnitude);
}

std::int32_t str_to_int(QByteArrayView text)
{
    if (const auto value = try_str_to_int(text))
        return *value;
    throw Failure(QString(messages::not_an_integer).arg(QString::fromLatin1(up_to_zero(text))));
}

std::int32_t str_to_int(const QString& text)
{
    QStringView shown = text;
    if (const qsizetype zero = shown.indexOf(QChar(0)); zero >= 0)
        shown = shown.first(zero);
    // Characters outside Latin-1 turn into '?', which no integer contains.
    const QByteArray bytes = shown.toLatin1();
    if (const auto value = try_str_to_int(bytes))
        return *value;
    throw Failure(QString(messages::not_an_integer).arg(shown));
}
