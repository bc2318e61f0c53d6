/*
 * Reads tagged records from a value stream through a single buffer. next_byte and take serve bytes
 * from the buffer, refill replaces its contents with one read, and take_spanning copies a body
 * that crosses refills into spill_. read_string keeps the type byte and body in kind_ and raw_,
 * and for UTF-16 and UTF-8 records builds an 8-bit form in narrow_. string_text rebuilds the full
 * text from raw_ and kind_, so it must come before the next read. file_left_ tracks what remains
 * of a regular file, so checked_length can refuse a length before take allocates for it.
 */
#include "files/value_stream_reader.h"

#include "platform/failure.h"
#include "platform/file_io.h"
#include "platform/messages.h"
#include "platform/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint8_t short_string = 0x06;
constexpr std::uint8_t identifier = 0x07;
constexpr std::uint8_t long_string = 0x0C;
constexpr std::uint8_t wide_string = 0x12;
constexpr std::uint8_t utf8_string = 0x14;

[[noreturn]] void fail(const char* text)
{
    throw Failure(QString::fromUtf8(text));
}

// Code points above 0xFF become '?'; U+00E9 gives byte 0xE9, U+20AC gives '?'.
char to_latin1(char32_t code_point)
{
    return code_point <= 0xFF ? static_cast<char>(code_point) : '?';
}

// Unit i is stored little-endian: the bytes 0x41, 0x00 give 0x0041.
char16_t utf16_unit(QByteArrayView units, qsizetype i)
{
    return static_cast<char16_t>(static_cast<std::uint8_t>(units[2 * i]) |
                                 (static_cast<std::uint8_t>(units[2 * i + 1]) << 8));
}

}  // namespace

// size_ is at least 1, so refill always asks for a byte. file_left_ counts from the current offset
// and stays -1 for pipes or when fstat or lseek fails, which turns off the end-of-file check in
// checked_length.
ValueStreamReader::ValueStreamReader(int fd, int buffer_size)
    : fd_(fd)
    , size_(std::max(buffer_size, 1))
    , buffer_(new char[size_])
{
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        const off_t position = ::lseek(fd, 0, SEEK_CUR);
        if (position >= 0)
            file_left_ = std::max<std::int64_t>(status.st_size - position, 0);
    }
}

ValueStreamReader::~ValueStreamReader() = default;

void ValueStreamReader::read_signature()
{
    if (take(4) != QByteArrayView("TPF0"))
        fail(messages::invalid_stream_format);
}

QByteArray ValueStreamReader::read_identifier()
{
    // Because of the mask, a type byte of 0x87 is also read as an identifier.
    switch (next_byte() & 0x7F) {
    case identifier: {
        const qsizetype length = next_byte();
        return take(length).toByteArray();
    }
    case 0x08: return QByteArrayLiteral("False");
    case 0x09: return QByteArrayLiteral("True");
    case 0x0D: return QByteArrayLiteral("nil");
    case 0x00: return QByteArrayLiteral("Null");
    default: fail(messages::invalid_property_value);
    }
}

QByteArrayView ValueStreamReader::read_string()
{
    // kind_ is kept so that string_text can decode raw_ the same way the record was stored.
    kind_ = next_byte();
    well_formed_ = true;
    switch (kind_) {
    case short_string:
        raw_ = take(next_byte());
        return raw_;
    case long_string:
        raw_ = take(checked_length(read_int32()));
        return raw_;
    case wide_string:
        // The count is in UTF-16 units and is doubled in 64 bits so a large count cannot overflow;
        // 3 units give 6 bytes, and a negative count stays negative and fails.
        raw_ = take(checked_length(std::int64_t(read_int32()) * 2));
        narrow_utf16(raw_);
        return narrow_;
    case utf8_string:
        raw_ = take(checked_length(read_int32()));
        narrow_utf8(raw_);
        return narrow_;
    default:
        fail(messages::invalid_property_value);
    }
}

QString ValueStreamReader::string_text() const
{
    QString text;
    switch (kind_) {
    case wide_string: {
        // An odd trailing byte is dropped.
        const qsizetype count = raw_.size() / 2;
        text.resize(count);
        for (qsizetype i = 0; i < count; ++i)
            text[i] = QChar(utf16_unit(raw_, i));
        // Lone surrogates are shown as the replacement character.
        for (qsizetype i = 0; i < count; ++i) {
            // A valid pair is kept as it is, and its low half is skipped.
            if (text[i].isHighSurrogate() && i + 1 < count && text[i + 1].isLowSurrogate())
                ++i;
            else if (text[i].isSurrogate())
                text[i] = QChar::ReplacementCharacter;
        }
        break;
    }
    case utf8_string: text = QString::fromUtf8(raw_); break;
    default: text = QString::fromLatin1(raw_); break;
    }
    // Cutting at the first zero matches narrow_utf16 and narrow_utf8, which stop there too.
    if (const qsizetype zero = text.indexOf(QChar(0)); zero >= 0)
        text.truncate(zero);
    return text;
}

void ValueStreamReader::close()
{
    buffer_.reset();
    spill_ = {};
    narrow_ = {};
    raw_ = {};
}

// Whatever is left in the buffer is copied first. spill_ grows only by bytes actually read, so a
// length reaching past the end of a pipe fails at refill without reserving memory for it. A raw_
// pointing into spill_ is overwritten by the next spanning take.
QByteArrayView ValueStreamReader::take_spanning(qsizetype count)
{
    // The body spans refills: collect it, growing only with bytes actually read.
    spill_.clear();
    while (count > 0) {
        if (pos_ == valid_)
            refill();
        const qsizetype part = std::min(count, valid_ - pos_);
        spill_.append(buffer_.get() + pos_, static_cast<std::size_t>(part));
        pos_ += part;
        count -= part;
    }
    return QByteArrayView(spill_.data(), static_cast<qsizetype>(spill_.size()));
}

std::int32_t ValueStreamReader::read_int32()
{
    const QByteArrayView bytes = take(4);
    std::uint32_t bits = 0;
    // Bytes are little-endian and folded from byte 3 down: 0x10 0x00 0x00 0x00 gives 16.
    for (int i = 3; i >= 0; --i)
        bits = (bits << 8) | static_cast<std::uint8_t>(bytes[i]);
    return static_cast<std::int32_t>(bits);
}

// A negative length is no length at all. One beyond the end of a file fails
// as reading up to that end would, but before memory follows it; a stream of
// unknown size (a pipe) is read up to its end instead.
qsizetype ValueStreamReader::checked_length(std::int64_t length)
{
    if (length < 0)
        fail(messages::invalid_property_value);
    // file_left_ excludes bytes already buffered, so they are added back: with file_left_ 100 and
    // 20 buffered, a length of 120 passes and 121 fails.
    const std::int64_t buffered = valid_ - pos_;
    if (file_left_ >= 0 && length > file_left_ + buffered)
        fail(messages::stream_read_error);
    return static_cast<qsizetype>(length);
}

void ValueStreamReader::refill()
{
    const ssize_t got = read_some(fd_, buffer_.get(), static_cast<std::size_t>(size_));
    // A result of zero (end of stream) or less fails, so a body cut short never returns partial
    // bytes.
    if (got <= 0)
        fail(messages::stream_read_error);
    pos_ = 0;
    valid_ = got;
    // The clamp keeps the count at 0 if more bytes arrive than the file's size at fstat time.
    if (file_left_ >= 0)
        file_left_ = std::max<std::int64_t>(file_left_ - got, 0);
}

void ValueStreamReader::narrow_utf16(QByteArrayView units)
{
    narrow_.clear();
    const qsizetype count = units.size() / 2;
    auto unit = [&](qsizetype i) { return utf16_unit(units, i); };
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t u = unit(i);
        if (u == 0)
            return;
        // A valid surrogate pair is one character above Latin-1, so it becomes a single '?'.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            narrow_ += '?';
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            well_formed_ = false;
            return;
        } else {
            narrow_ += to_latin1(u);
        }
    }
}

void ValueStreamReader::narrow_utf8(QByteArrayView bytes)
{
    narrow_.clear();
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::uint8_t* end = p + bytes.size();
    while (p < end) {
        const std::uint8_t lead = *p;
        if (lead == 0)
            return;
        const int length = utf8_sequence_length(p, end);
        // A length of 0 from utf8_sequence_length is treated as bytes that are no UTF-8; narrow_
        // keeps what came before.
        if (length == 0) {
            well_formed_ = false;
            return;
        }
        // The lead byte keeps only its payload bits: for length 2 the mask is 0x7F >> 2 = 0x1F, so
        // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
        for (int i = 1; i < length; ++i)
            code_point = (code_point << 6) | (p[i] & 0x3F);
        narrow_ += to_latin1(code_point);
        p += length;
    }
}
