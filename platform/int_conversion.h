#pragma once
// The program's one text-to-integer conversion. It accepts: leading blanks
// (space only), an optional sign, then decimal digits or one of the prefixes
// "$", "x", "X", "0x", "0X" followed by hexadecimal digits; nothing after.
// A zero byte ends the text. Decimal values must fit a signed 32-bit integer;
// hexadecimal values are 32-bit patterns (at most 8 significant digits) read
// as signed and negated by "-". QString::toInt and std::stoi accept texts this
// rule refuses, so they are never used for it.
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>

// Returns the value, or nothing when the text is no integer by the rule.
std::optional<std::int32_t> try_str_to_int(QByteArrayView text);

// Throws Failure("'<text>' ist kein gültiger Integerwert") when try_str_to_int fails.
std::int32_t str_to_int(QByteArrayView text);
// A QByteArray converts to both views; it is 8-bit text.
inline std::int32_t str_to_int(const QByteArray& text) { return str_to_int(QByteArrayView(text)); }
// For texts coming from controls: characters outside Latin-1 can never form
// an integer, and the error names the text as shown.
std::int32_t str_to_int(const QString& text);
