/*
 * Turns frame values into the strings the window shows. value_text renders one value in the chosen
 * base, and frame_labels builds a box's candidate labels from that text, longest first.
 * frame_summary joins decoder, role, type, values, name and error into one read-out line. Marks
 * (I2C start, stop and acknowledge) return a single letter before any value is formatted.
 */
#include "decode/frame_text.h"

namespace decode {

namespace {

// This is the same 0x20 to 0x7E range the text lines use for their quoted character.
bool printable(std::uint64_t code)
{
    return code >= 0x20 && code < 0x7f;
}

QString binary_text(const FrameValue& value)
{
    // There is one digit per bit, most significant first: bits 4 and number 5 give "0101", and
    // zero bits give an empty string.
    QString digits(value.bits, QLatin1Char('0'));
    for (int i = 0; i < value.bits; ++i) {
        if ((value.number >> (value.bits - 1 - i)) & 1)
            digits[i] = QLatin1Char('1');
    }
    return digits;
}

// A mark's letter (I2C's start, stop and acknowledge), as on a bus diagram.
const char* mark_letter(FrameType type)
{
    switch (type) {
    case FrameType::Start:
        return "S";
    case FrameType::RepeatedStart:
        return "Sr";
    case FrameType::Stop:
        return "P";
    case FrameType::Ack:
        return "A";
    case FrameType::Nack:
        return "N";
    default:
        return nullptr;
    }
}

}  // namespace

QStringList value_base_names()
{
    return {QStringLiteral("Hex"), QStringLiteral("ASCII"), QStringLiteral("Dezimal"), QStringLiteral("Binär")};
}

QString value_text(const FrameValue& value, ValueBase base)
{
    if (!value.present())
        return QString();
    // A value wider than 64 bits has no single number, so it is hex in every base.
    if (value.bits > 64)
        return value.hex();
    switch (base) {
    case ValueBase::Hex:
        return value.hex();
    case ValueBase::Decimal:
        return QString::number(value.number);
    case ValueBase::Binary:
        return binary_text(value);
    case ValueBase::Ascii:
        // For example, 0x41 gives "A", while a control byte such as 0x0A falls through to its hex
        // in brackets.
        if (printable(value.number))
            return QString(QChar(char16_t(value.number)));
        return QLatin1Char('[') + value.hex() + QLatin1Char(']');
    }
    return value.hex();
}

QStringList frame_labels(const Frame& frame, const FrameValue& part, ValueBase base)
{
    // A mark returns its letter alone, so value_text is never called for it.
    if (const char* letter = mark_letter(frame.type))
        return {QString::fromLatin1(letter)};
    const QString value = value_text(part, base);
    switch (frame.type) {
    case FrameType::Break:
        return {QStringLiteral("Break"), QStringLiteral("Brk")};
    case FrameType::Transfer:
        return {QStringLiteral("Transfer"), QStringLiteral("T")};
    case FrameType::Reset:
        return {QStringLiteral("Reset"), QStringLiteral("R")};
    case FrameType::Presence:
        return {QStringLiteral("Presence"), QStringLiteral("P")};
    case FrameType::AddressRead:
        // For hex value "50" this gives "Lesen 50", "R 50" and "50", so the painter can fall back
        // to the bare value.
        return {QStringLiteral("Lesen ") + value, QStringLiteral("R ") + value, value};
    case FrameType::AddressWrite:
        return {QStringLiteral("Schreiben ") + value, QStringLiteral("W ") + value, value};
    case FrameType::RomCommand:
        // The frame's name comes first with the value, then the name alone, then the value alone.
        return {frame.text + QLatin1Char(' ') + value, frame.text, value};
    default:
        // This is a single label, which is empty when the part has no value.
        return {value};
    }
}

QString frame_summary(const Frame& frame, ValueBase base)
{
    QStringList words{QString::fromLatin1(frame.decoder)};
    // An empty role is left out rather than leaving a double blank.
    if (*frame.role)
        words << QString::fromLatin1(frame.role);
    words << QString::fromLatin1(frame_type_name(frame.type));
    // A Word shows its MOSI and MISO values, each with a tag; other types show only their own
    // value.
    if (frame.type == FrameType::Word) {
        if (frame.mosi.present())
            words << QStringLiteral("mosi") << value_text(frame.mosi, base);
        if (frame.miso.present())
            words << QStringLiteral("miso") << value_text(frame.miso, base);
    } else if (frame.value.present()) {
        words << value_text(frame.value, base);
    }
    if (!frame.text.isEmpty())
        words << frame.text;
    QString summary = words.join(QLatin1Char(' '));
    // The error is added after the join, in parentheses, so it stays apart from the
    // blank-separated words.
    if (!frame.error.isEmpty())
        summary += QStringLiteral(" (") + frame.error + QLatin1Char(')');
    return summary;
}

}  // namespace decode
