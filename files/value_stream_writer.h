#pragma once
// Writes a value stream (a 4-byte signature followed by tagged records)
// through one memory buffer: bytes reach the file only in whole buffers, and
// close() writes the rest. Texts are 8-bit text in Latin-1.
#include <QByteArrayView>

#include <cstdint>
#include <cstring>
#include <memory>

class ValueStreamWriter {
public:
    // fd: an open file, not owned. buffer_size: bytes collected per write.
    ValueStreamWriter(int fd, int buffer_size);
    ValueStreamWriter(const ValueStreamWriter&) = delete;
    ValueStreamWriter& operator=(const ValueStreamWriter&) = delete;
    ~ValueStreamWriter();  // frees the buffer; bytes still in it are dropped

    void write_signature();
    // "False", "True", "Null" and "nil" (any letter case) become one byte;
    // anything else a 0x07 record of at most 255 bytes.
    void write_identifier(QByteArrayView text);
    // 0x06 for ASCII up to 255 bytes, 0x0C for longer ASCII, 0x14 (UTF-8)
    // when the text holds a byte outside ASCII.
    void write_string(QByteArrayView text)
    {
        // Short ASCII that fits the buffer, as every sample value: one copy.
        const qsizetype length = text.size();
        if (length <= 3 && size_ - count_ >= 5) {
            char* out = buffer_.get() + count_;
            out[0] = 0x06;
            out[1] = static_cast<char>(length);
            bool ascii = true;
            for (qsizetype i = 0; i < length; ++i) {
                out[2 + i] = text[i];
                ascii = ascii && static_cast<std::uint8_t>(text[i]) < 0x80;
            }
            if (ascii) {
                count_ += length + 2;
                return;
            }
        }
        write_string_record(text);
    }
    // Writes the bytes left in the buffer and frees it.
    void close();

private:
    // The common case inline: the bytes fit the buffer.
    void put(std::uint8_t byte)
    {
        if (count_ == size_)
            write_buffer();
        buffer_[count_++] = static_cast<char>(byte);
    }
    void put(const char* bytes, qsizetype count)
    {
        if (count == 0)
            return;  // an empty text may come as a null pointer
        if (size_ - count_ < count)
            return put_spanning(bytes, count);
        std::memcpy(buffer_.get() + count_, bytes, static_cast<std::size_t>(count));
        count_ += count;
    }
    void put_spanning(const char* bytes, qsizetype count);
    void put_int32(std::int32_t value);
    void write_string_record(QByteArrayView text);
    void write_buffer();

    int fd_;
    qsizetype size_;
    qsizetype count_ = 0;
    std::unique_ptr<char[]> buffer_;
};
