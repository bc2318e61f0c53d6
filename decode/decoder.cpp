#include "decode/decoder.h"

#include <cstring>

namespace decode {

const char* frame_type_name(FrameType type)
{
    switch (type) {
    case FrameType::Data: return "data";
    case FrameType::Break: return "break";
    case FrameType::Word: return "word";
    case FrameType::Transfer: return "transfer";
    case FrameType::Start: return "start";
    case FrameType::RepeatedStart: return "repeated-start";
    case FrameType::AddressRead: return "address-read";
    case FrameType::AddressWrite: return "address-write";
    case FrameType::DataRead: return "data-read";
    case FrameType::DataWrite: return "data-write";
    case FrameType::Ack: return "ack";
    case FrameType::Nack: return "nack";
    case FrameType::Stop: return "stop";
    case FrameType::Reset: return "reset";
    case FrameType::Presence: return "presence";
    case FrameType::Bit: return "bit";
    case FrameType::Byte: return "byte";
    case FrameType::RomCommand: return "rom-command";
    }
    return "";
}

QString FrameValue::hex() const
{
    if (bits > 64)
        return QString::fromLatin1(wide.toHex().toUpper());
    const int digits = (bits + 3) / 4;
    return QStringLiteral("%1").arg(number, digits, 16, QLatin1Char('0')).toUpper();
}

void ChangeFeeder::feed_from(std::int64_t first, const std::uint8_t* samples, std::int64_t count)
{
    if (count <= 0)
        return;
    std::int64_t i = 0;
    if (!started_) {
        started_ = true;
        next_ = first;
        changed(first, samples[0]);
        i = 1;
    }
    // Runs of equal bytes are skipped eight at a time: a quiet capture costs
    // little more than a memory scan.
    std::uint64_t run = 0x0101010101010101ull * levels_;
    for (; i < count; ++i) {
        if (samples[i] == levels_) {
            if (i + 8 <= count) {
                std::uint64_t word;
                std::memcpy(&word, samples + i, 8);
                if (word == run) {
                    i += 7;
                    continue;
                }
            }
            continue;
        }
        changed(next_ + i, samples[i]);
        run = 0x0101010101010101ull * levels_;
    }
    next_ += count;
}

void ChangeFeeder::end()
{
    if (!started_)
        return;  // no sample: nothing to decide
    for (Decoder* decoder : decoders_)
        decoder->end(next_);
}

void ChangeFeeder::changed(std::int64_t sample, std::uint8_t levels)
{
    levels_ = levels;
    for (Decoder* decoder : decoders_)
        decoder->change(sample, levels);
}

}  // namespace decode
