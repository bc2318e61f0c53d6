#include "decode/decoder.h"

#include <bit>
#include <cstring>

namespace decode {

static_assert(std::endian::native == std::endian::little, "the change scan reads samples as little-endian words");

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
    // Eight bytes at a time: the first one that differs from the levels now
    // is found from the word's difference, so a quiet stretch costs a memory
    // scan and a busy one no byte-by-byte compare.
    while (i < count) {
        const std::uint64_t run = 0x0101010101010101ull * levels_;
        if (i + 8 <= count) {
            std::uint64_t word;
            std::memcpy(&word, samples + i, 8);
            const std::uint64_t differs = word ^ run;
            if (differs == 0) {
                i += 8;
                continue;
            }
            i += std::countr_zero(differs) / 8;  // the samples are in memory order: little-endian
        } else if (samples[i] == levels_) {
            ++i;
            continue;
        }
        changed(next_ + i, samples[i]);
        ++i;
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
