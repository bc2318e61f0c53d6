/*
 * Writes value-stream records into a buffer: put and put_int32 append bytes, put_spanning splits a
 * run that does not fit across flushes, and write_buffer hands a full buffer to the file.
 * write_identifier and write_string_record choose the record type from the content. close must be
 * called to write the last partial buffer, and a failed write throws Failure.
 */
#include "files/value_stream_writer.h"

#include "platform/failure.h"
#include "platform/file_io.h"
#include "platform/messages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// The comparison is case-insensitive, so "TRUE" and "null" also match.
bool same_ascii_letters(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

ValueStreamWriter::ValueStreamWriter(int fd, int buffer_size)
    : fd_(fd)
    , size_(std::max(buffer_size, 1))
    , buffer_(new char[size_])
{
}

ValueStreamWriter::~ValueStreamWriter() = default;

void ValueStreamWriter::write_signature()
{
    put("TPF0", 4);
}

void ValueStreamWriter::write_identifier(QByteArrayView text)
{
    if (same_ascii_letters(text, "False"))
        return put(0x08);
    if (same_ascii_letters(text, "True"))
        return put(0x09);
    if (same_ascii_letters(text, "Null"))
        return put(0x00);
    if (same_ascii_letters(text, "nil"))
        return put(0x0D);
    // The length is one byte, so a longer name is cut to 255 bytes.
    const qsizetype length = std::min<qsizetype>(text.size(), 255);
    put(0x07);
    put(static_cast<std::uint8_t>(length));
    put(text.data(), length);
}

void ValueStreamWriter::write_string_record(QByteArrayView text)
{
    // Each byte from 0x80 on adds one byte in UTF-8: "Ä1" (0xC4, '1') has size 2 and one high
    // byte, giving length 3.
    qsizetype high_bytes = 0;
    for (const char c : text)
        high_bytes += static_cast<std::uint8_t>(c) >> 7;

    if (high_bytes > 0) {
        // Each Latin-1 byte from 0x80 on takes two bytes in UTF-8.
        put(0x14);
        put_int32(static_cast<std::int32_t>(text.size() + high_bytes));
        for (const char c : text) {
            const auto byte = static_cast<std::uint8_t>(c);
            if (byte < 0x80) {
                put(byte);
            } else {
                // 0xC4 becomes 0xC3 (0xC0 | 3), then 0x84 (0x80 | 0x04).
                put(static_cast<std::uint8_t>(0xC0 | (byte >> 6)));
                put(static_cast<std::uint8_t>(0x80 | (byte & 0x3F)));
            }
        }
    } else if (text.size() <= 255) {
        put(0x06);
        put(static_cast<std::uint8_t>(text.size()));
        put(text.data(), text.size());
    } else {
        put(0x0C);
        put_int32(static_cast<std::int32_t>(text.size()));
        put(text.data(), text.size());
    }
}

void ValueStreamWriter::close()
{
    // A second close does nothing.
    if (!buffer_)
        return;
    if (count_ > 0)
        write_buffer();
    buffer_.reset();
}

void ValueStreamWriter::put_spanning(const char* bytes, qsizetype count)
{
    // The buffer goes out only when a byte arrives for a full buffer, so the
    // writes are always whole buffers until close().
    while (count > 0) {
        if (count_ == size_)
            write_buffer();
        const qsizetype part = std::min(count, size_ - count_);
        std::memcpy(buffer_.get() + count_, bytes, static_cast<std::size_t>(part));
        count_ += part;
        bytes += part;
        count -= part;
    }
}

void ValueStreamWriter::put_int32(std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    // For example, 300 is written as 2C 01 00 00.
    const char little_endian[4] = {static_cast<char>(bits), static_cast<char>(bits >> 8),
                                   static_cast<char>(bits >> 16), static_cast<char>(bits >> 24)};
    put(little_endian, 4);
}

void ValueStreamWriter::write_buffer()
{
    // count_ is reset only after a successful write.
    if (!write_all(fd_, buffer_.get(), static_cast<std::size_t>(count_)))
        throw Failure(QString::fromUtf8(messages::stream_write_error));
    count_ = 0;
}
