#pragma once
// The commands of zelvorant-release. Each throws Failure with the reason when
// it cannot do its work, and leaves no half-written output behind.
#include <QByteArray>
#include <QString>

#include <optional>

// A fresh Ed25519 key pair; neither file may exist yet. The secret key file
// is readable by its owner only.
void keygen(const QString& secret_key_file, const QString& public_key_file);

struct StampRequest {
    std::optional<QByteArray> version;       // a.b.c.d, each part 0..65535
    std::optional<QByteArray> public_key;    // 64 hexadecimal digits, or a file holding them
    std::optional<QByteArray> base_address;
};

// A copy of the program file with its version record and publisher settings
// changed; the input stays as it is.
void stamp(const QString& in, const QString& out, const StampRequest& request);

// The release file: the program followed by its signature trailer for version.
void sign(const QString& program, const QString& secret_key_file, const QByteArray& version,
          const QString& release_out);

// Checks a release against a version and a public key (hex or a file);
// returns the reason when it is not genuine.
std::optional<QString> verify(const QString& release, const QByteArray& version, const QByteArray& public_key);

// Lays out DIR/services/updates/zelvorant/<version>.exe and ver.txt (the
// version on its second line) for a static web server.
void publish(const QString& dir, const QString& release, const QByteArray& version);
