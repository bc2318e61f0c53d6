#pragma once
// Reads a value stream through one memory buffer, refilled by one read of up
// to the buffer's size whenever it is used up; a refill that yields nothing
// fails with "Stream-Lesefehler". Lengths read from the stream are checked
// against what is left of the file before any memory follows them (one that
// reaches past the end fails with "Stream-Lesefehler" at once, a negative one
// with "Ungültiger Eigenschaftswert"), and the text buffers are reused from
// record to record.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

class ValueStreamReader {
public:
    // fd: an open file, not owned. buffer_size: bytes asked for per read.
    ValueStreamReader(int fd, int buffer_size);
    ValueStreamReader(const ValueStreamReader&) = delete;
    ValueStreamReader& operator=(const ValueStreamReader&) = delete;
    ~ValueStreamReader();

    // Fails with "Ungültiges Stream-Format" unless the next 4 bytes are "TPF0".
    void read_signature();
    // Only the low seven bits of the type byte count: 0x07 gives its text,
    // 0x08, 0x09, 0x0D and 0x00 give "False", "True", "nil" and "Null".
    QByteArray read_identifier();
    // The next string record (0x06, 0x0C, 0x12 or 0x14) as 8-bit text:
    // characters outside Latin-1 become '?'. Valid until the next read.
    QByteArrayView read_string();
    // False when the last string was UTF-16 with a lone surrogate or bytes
    // that are no UTF-8, before its end or its first zero character.
    bool string_well_formed() const { return well_formed_; }
    // The last string as a message shows it, up to its first zero character.
    QString string_text() const;
    void close();

private:
    // The common case inline: the bytes are in the buffer.
    std::uint8_t next_byte()
    {
        if (pos_ == valid_)
            refill();
        return static_cast<std::uint8_t>(buffer_[pos_++]);
    }
    QByteArrayView take(qsizetype count)
    {
        if (valid_ - pos_ < count)
            return take_spanning(count);
        const QByteArrayView bytes(buffer_.get() + pos_, count);
        pos_ += count;
        return bytes;
    }
    QByteArrayView take_spanning(qsizetype count);
    std::int32_t read_int32();
    qsizetype checked_length(std::int64_t length);
    void refill();
    void narrow_utf16(QByteArrayView units);
    void narrow_utf8(QByteArrayView bytes);

    int fd_;
    qsizetype size_;
    qsizetype pos_ = 0;
    qsizetype valid_ = 0;
    std::unique_ptr<char[]> buffer_;
    std::int64_t file_left_ = -1;  // bytes of a regular file not yet read; -1 when unknown
    std::string spill_;            // a record body that spans a refill
    std::string narrow_;           // 8-bit form of the last UTF-16 or UTF-8 string
    QByteArrayView raw_;           // the last string's body as stored
    std::uint8_t kind_ = 0x06;     // the last string's type byte
    bool well_formed_ = true;
};
