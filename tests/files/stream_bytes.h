/*
 * Builds expected stream bytes by hand. It covers a little-endian 32-bit integer, the string forms
 * (each a tag byte, a length and the payload) and the header. samples and records turn a buffer of
 * byte values into short-form decimal strings from index first to last inclusive, which
 * signal_file appends to the header.
 */
#pragma once
// Value stream bytes built by hand, independent of the writer under test.
#include "files/signal_file.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace stream_bytes {

inline QByteArray int32_le(std::int32_t value)
{
    // Shifting the unsigned bits keeps negatives defined: 5 gives 05 00 00 00, and -1 gives FF FF
    // FF FF.
    const auto bits = static_cast<std::uint32_t>(value);
    QByteArray bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>(bits >> (8 * i));
    return bytes;
}

inline QByteArray short_string(const QByteArray& text)
{
    // The length is a single byte, so only texts of at most 255 bytes come out right.
    return QByteArray(1, '\x06') + static_cast<char>(text.size()) + text;
}

inline QByteArray long_string(const QByteArray& text)
{
    return QByteArray(1, '\x0C') + int32_le(static_cast<std::int32_t>(text.size())) + text;
}

inline QByteArray wide_string(const QString& text)
{
    QByteArray bytes = QByteArray(1, '\x12') + int32_le(static_cast<std::int32_t>(text.size()));
    for (const QChar c : text)
        bytes += QByteArray(1, static_cast<char>(c.unicode() & 0xFF)) + static_cast<char>(c.unicode() >> 8);
    return bytes;
}

inline QByteArray utf8_string(const QByteArray& utf8)
{
    return QByteArray(1, '\x14') + int32_le(static_cast<std::int32_t>(utf8.size())) + utf8;
}

inline QByteArray header(const QByteArray& identifier = "Zelvorant Signal File")
{
    return QByteArray("TPF0\x07", 5) + static_cast<char>(identifier.size()) + identifier;
}

// A buffer of positions 0..512000.
using Samples = std::vector<std::uint8_t>;

inline Samples samples(std::uint8_t fill)
{
    return Samples(signal_file_values + 1, fill);
}

inline QByteArray records(const Samples& data, int first, int last)
{
    QByteArray bytes;
    for (int s = first; s <= last; ++s)
        bytes += short_string(QByteArray::number(data[s]));
    return bytes;
}

// The file the writer must produce for data.
inline QByteArray signal_file(const Samples& data)
{
    return header() + records(data, 1, signal_file_values);
}

}  // namespace stream_bytes
