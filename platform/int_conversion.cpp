#include "platform/int_conversion.h"

#include "platform/failure.h"
#include "platform/messages.h"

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

// Hexadecimal digits to the end: a 32-bit pattern, at most 8 digits after
// the leading zeros.
std::optional<std::uint32_t> parse_hex(QByteArrayView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    std::uint32_t pattern = 0;
    int significant = 0;
    for (const char c : digits) {
        const int v = hex_digit_value(c);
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

// Decimal digits to the end; the magnitude, capped just above 2^31 so that
// any number of digits cannot overflow.
std::optional<std::uint64_t> parse_decimal(QByteArrayView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    constexpr std::uint64_t cap = std::uint64_t(1) << 32;
    std::uint64_t magnitude = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        if (magnitude > cap)
            magnitude = cap;
    }
    return magnitude;
}

qsizetype hex_prefix_length(QByteArrayView rest)
{
    if (rest.startsWith('$') || rest.startsWith('x') || rest.startsWith('X'))
        return 1;
    if (rest.startsWith("0x") || rest.startsWith("0X"))
        return 2;
    return 0;
}

}  // namespace

std::optional<std::int32_t> try_str_to_int(QByteArrayView text)
{
    QByteArrayView rest = up_to_zero(text);
    while (rest.startsWith(' '))
        rest = rest.sliced(1);

    bool negative = false;
    if (rest.startsWith('-') || rest.startsWith('+')) {
        negative = rest.front() == '-';
        rest = rest.sliced(1);
    }

    if (const qsizetype prefix = hex_prefix_length(rest)) {
        const auto pattern = parse_hex(rest.sliced(prefix));
        if (!pattern)
            return std::nullopt;
        // Unsigned negation keeps -$80000000 at the lowest value without overflow.
        const std::uint32_t bits = negative ? 0u - *pattern : *pattern;
        return static_cast<std::int32_t>(bits);
    }

    const auto magnitude = parse_decimal(rest);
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
