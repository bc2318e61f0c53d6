#pragma once
// The publisher's settings for updates: the update server's base address and
// the public key releases are verified with. The build places them in the
// section ".zvpublisher" of the program file (embed_resources.cmake:
// zv_embed_publisher_settings), where the release tool can change them on a
// copy of the program without rebuilding it.
#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

using PublicKey = std::array<unsigned char, 32>;  // Ed25519

inline constexpr char publisher_section_name[] = ".zvpublisher";
inline constexpr char publisher_magic[16] = "ZV-PUBLISHER-01";
inline constexpr std::size_t base_address_capacity = 256;  // bytes, zero-terminated

// The section's layout; all fields are bytes, so it has no byte order.
struct PublisherSection {
    char magic[16];
    char has_public_key;  // 1 when public_key holds the publisher's key
    char reserved[15];
    char base_address[base_address_capacity];  // zero-padded
    unsigned char public_key[32];
};

static_assert(sizeof(PublisherSection) == 16 + 16 + base_address_capacity + 32);

struct PublisherSettings {
    QByteArray base_address;  // scheme and host, without a trailing slash
    std::optional<PublicKey> public_key;
};

// The settings of the running program, read from its loaded image. Without a
// ".zvpublisher" section (a program built without zv_embed_publisher_settings)
// the base address is empty and no key is configured.
QByteArray update_base_address();
std::optional<PublicKey> update_public_key();

// The section's bytes and the settings, both ways. Decoding yields nothing for
// bytes that are no publisher section; encoding yields nothing for a base
// address that does not fit.
std::optional<PublisherSettings> decode_publisher_section(QByteArrayView bytes);
std::optional<QByteArray> encode_publisher_section(const PublisherSettings& settings);

// A key written as 64 hexadecimal digits; nothing for any other text.
std::optional<PublicKey> public_key_from_hex(QByteArrayView hex);
