/*
 * Reads the publisher settings embedded in the running program and converts section bytes to
 * settings and back. loaded_settings copies the weak symbol's bytes and passes them to
 * decode_publisher_section; encode_publisher_section writes the same layout. Without the symbol,
 * the base address is empty and no key is given.
 */
#include "platform/publisher_settings.h"

#include <cctype>
#include <cstring>

// Defined in the program's own generated source when the build embeds the
// settings; weak, so that programs and tests built without them still link.
extern "C" const volatile PublisherSection zv_publisher_section __attribute__((weak));

namespace {

// Read through volatile byte by byte: the release tool changes the section in
// the file after the build, so the compiler must not use the values it saw.
std::optional<PublisherSettings> loaded_settings()
{
    // An undefined weak symbol has the address null, which is how a program built without the
    // settings is recognised.
    if (&zv_publisher_section == nullptr)
        return std::nullopt;
    const auto* source = reinterpret_cast<const volatile char*>(&zv_publisher_section);
    QByteArray bytes(sizeof(PublisherSection), Qt::Uninitialized);
    for (std::size_t i = 0; i < sizeof(PublisherSection); ++i)
        bytes[static_cast<qsizetype>(i)] = source[i];
    return decode_publisher_section(bytes);
}

}  // namespace

QByteArray update_base_address()
{
    const auto settings = loaded_settings();
    return settings ? settings->base_address : QByteArray();
}

std::optional<PublicKey> update_public_key()
{
    const auto settings = loaded_settings();
    return settings ? settings->public_key : std::nullopt;
}

std::optional<PublisherSettings> decode_publisher_section(QByteArrayView bytes)
{
    // Any size other than the exact layout is refused before memcpy, so the copy never reads past
    // the bytes.
    if (bytes.size() != static_cast<qsizetype>(sizeof(PublisherSection)))
        return std::nullopt;
    PublisherSection section;
    std::memcpy(&section, bytes.data(), sizeof section);
    // All 16 magic bytes are compared, including the terminating zero.
    if (std::memcmp(section.magic, publisher_magic, sizeof section.magic) != 0)
        return std::nullopt;
    PublisherSettings settings;
    // strnlen stops at the field's end, so a base address with no zero in it is cut off at 256
    // bytes rather than read past.
    settings.base_address = QByteArray(section.base_address, static_cast<qsizetype>(
        strnlen(section.base_address, sizeof section.base_address)));
    // Only the value 1 counts; any other flag byte leaves the key unset.
    if (section.has_public_key == 1) {
        PublicKey key;
        std::memcpy(key.data(), section.public_key, key.size());
        settings.public_key = key;
    }
    return settings;
}

std::optional<QByteArray> encode_publisher_section(const PublisherSettings& settings)
{
    // The address must leave at least one zero byte in the field, and an address with a zero
    // inside would come back shortened by decoding, so both are refused.
    if (settings.base_address.size() >= static_cast<qsizetype>(base_address_capacity) ||
        settings.base_address.contains('\0'))
        return std::nullopt;
    // Zero-initialised, so the reserved bytes, the padding after the address and an absent key are
    // all zeros.
    PublisherSection section{};
    std::memcpy(section.magic, publisher_magic, sizeof section.magic);
    std::memcpy(section.base_address, settings.base_address.constData(),
                static_cast<std::size_t>(settings.base_address.size()));
    if (settings.public_key) {
        section.has_public_key = 1;
        std::memcpy(section.public_key, settings.public_key->data(), sizeof section.public_key);
    }
    return QByteArray(reinterpret_cast<const char*>(&section), sizeof section);
}

std::optional<PublicKey> public_key_from_hex(QByteArrayView hex)
{
    // 64 hexadecimal digits are exactly the 32 bytes of a key.
    if (hex.size() != 64)
        return std::nullopt;
    for (const char c : hex) {
        // Checked beforehand because QByteArray::fromHex skips invalid characters and would yield
        // fewer than 32 bytes.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    const QByteArray bytes = QByteArray::fromHex(hex.toByteArray());
    PublicKey key;
    std::memcpy(key.data(), bytes.constData(), key.size());
    return key;
}
