#pragma once
// A release file is the program file followed by a signature trailer:
//
//   program bytes | signature (64) | version text | version length (4, LE) | magic (16)
//
// The signature is Ed25519ph (libsodium's multi-part signing) over the
// program bytes, the version text, the version length and the magic, so both
// the version and the place where the program ends are signed. The ELF
// loader ignores the trailing bytes, so the release runs as it is.
#include "platform/publisher_settings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFileDevice>
#include <QString>
#include <array>

using SecretKey = std::array<unsigned char, 64>;  // libsodium's Ed25519 secret key

inline constexpr char release_magic[] = "ZV-RELEASE-SIG01";  // 16 bytes in the file
inline constexpr qsizetype largest_signed_version = 256;     // bytes of version text

struct KeyPair {
    PublicKey public_key;
    SecretKey secret_key;
};

// A fresh key pair. Throws Failure if the crypto library cannot start.
KeyPair make_key_pair();

// Writes program + trailer to release_path (replacing it). Throws Failure.
void sign_release(const QString& program_path, QByteArrayView version, const SecretKey& secret_key,
                  const QString& release_path);

// The version text a release file is signed for, read without checking the
// signature; nothing when the file carries no complete trailer.
std::optional<QByteArray> signed_version(const QString& release_path);

struct ReleaseVerdict {
    bool genuine = false;
    QString reason;  // German, one or more sentences, when not genuine
};

// Whether the file is a release signed with public_key for exactly
// expected_version. Reads the file in pieces, never whole.
ReleaseVerdict verify_release(const QString& release_path, QByteArrayView expected_version,
                              const std::optional<PublicKey>& public_key);
// The same for a file already open for reading (its position moves).
ReleaseVerdict verify_release(QFileDevice& release, QByteArrayView expected_version,
                              const std::optional<PublicKey>& public_key);

// Whether the program in a release carries signed_version in its own version
// record (the one GetFileVersionInfoA reads, so the one it will greet with).
// A program that names another version would be offered the same update on
// every later check.
ReleaseVerdict check_version_record(QIODevice& release, QByteArrayView signed_version);
