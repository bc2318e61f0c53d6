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

namespace {

// Bit 7 of each byte of the result is set where that byte of `word` is not
// zero (the low seven bits cannot carry into the next byte).
constexpr std::uint64_t nonzero_bytes(std::uint64_t word)
{
    constexpr std::uint64_t low_seven = 0x7f7f7f7f7f7f7f7full;
    return (((word & low_seven) + low_seven) | word) & ~low_seven;
}

}  // namespace

void ChangeFeeder::feed_from(std::int64_t first, const std::uint8_t* samples, std::int64_t count)
{
    if (count <= 0)
        return;
    if (!started_) {
        started_ = true;
        next_ = first;
        levels_ = std::uint8_t(~samples[0]);  // the first sample is a change
    }
    // Kept in locals: a change written to the run could otherwise be the
    // members' memory for all the compiler knows.
    const std::int64_t base = next_;
    Change* out = run_.data() + run_length_;
    const auto add = [&](std::int64_t i) {
        *out++ = {base + i, samples[i]};
        if (out == run_.data() + run_.size()) {
            run_length_ = run_.size();
            hand_on();
            out = run_.data();
        }
    };
    if (samples[0] != levels_)
        add(0);
    // Each sample against the one before it, eight at a time: a word's
    // difference with the word one sample back marks every change in it,
    // so a quiet stretch costs a memory scan and a busy one a few steps per
    // change, without a compare per byte.
    std::int64_t i = 1;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word;
        std::uint64_t before;
        std::memcpy(&word, samples + i, 8);
        std::memcpy(&before, samples + i - 1, 8);
        for (std::uint64_t marks = nonzero_bytes(word ^ before); marks != 0; marks &= marks - 1)
            add(i + std::countr_zero(marks) / 8);  // the samples are in memory order: little-endian
    }
    for (; i < count; ++i) {
        if (samples[i] != samples[i - 1])
            add(i);
    }
    run_length_ = std::size_t(out - run_.data());
    levels_ = samples[count - 1];
    next_ = base + count;
    hand_on();
}

void ChangeFeeder::end()
{
    if (!started_)
        return;  // no sample: nothing to decide
    hand_on();
    for (Decoder* decoder : decoders_)
        decoder->end(next_);
}

void ChangeFeeder::hand_on()
{
    if (run_length_ == 0)
        return;
    const std::span<const Change> run(run_.data(), run_length_);
    for (Decoder* decoder : decoders_)
        decoder->changes(run);
    run_length_ = 0;
}

}  // namespace decode
