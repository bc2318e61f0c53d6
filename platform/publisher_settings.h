#pragma once
// The publisher's settings for updates: the update server's base address and
// the public key releases are verified with. The build places them in the
// section ".zvpublisher" of the program file (embed_resources.cmake:
// zv_embed_publisher_settings), where the release tool can change them on a
// copy of the program without rebuilding it.
#include "platform/publisher_record.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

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
