/*
 * Builds and checks release files. sign_release copies a program into a new release through
 * QSaveFile, feeding each piece into a libsodium multi-part signing state, then appends signature,
 * version text and footer. verify_release finds that trailer from the end of the file with
 * read_trailer, hashes the program bytes again in 64 KiB pieces, then the version text and footer
 * in the same order, and checks the signature against the public key before comparing versions.
 * start_sodium runs before any signing or verifying, its result kept in a static.
 * check_version_record then compares the version the program records for itself with the signed
 * one.
 */
#include "update/release_signature.h"

#include "platform/failure.h"
#include "platform/messages.h"
#include "platform/system_error.h"
#include "platform/version_resource.h"

#include <QFile>
#include <QSaveFile>

#include <sodium.h>

#include <cerrno>

namespace {

constexpr qsizetype magic_size = 16;
constexpr qsizetype length_size = 4;
constexpr qsizetype footer_size = length_size + magic_size;
constexpr qsizetype signature_size = crypto_sign_BYTES;
constexpr qint64 piece_size = 64 * 1024;

// The literal carries a terminating zero, so its sizeof is one more than the 16 bytes written; the
// assert ties the footer layout to the literal.
static_assert(sizeof(release_magic) == magic_size + 1);
// The trailer layout and SecretKey's 64-byte array rely on these sizes; a libsodium with other
// sizes fails to compile instead of reading a shifted trailer.
static_assert(crypto_sign_BYTES == 64 && crypto_sign_PUBLICKEYBYTES == 32 &&
              crypto_sign_SECRETKEYBYTES == 64);

void start_sodium()
{
    // sodium_init returns 1 when it already ran, so only a negative result counts as failure; the
    // static keeps the first result, so after a failed start every later call throws again.
    static const bool started = sodium_init() >= 0;
    if (!started)
        throw Failure(QStringLiteral("Die Kryptografie-Bibliothek kann nicht gestartet werden"));
}

// The last 20 bytes of a release: the version length as four bytes, least significant first, then
// the magic. For a 5-byte version text the first four bytes are 05 00 00 00. Signer and verifier
// both hash exactly these bytes.
QByteArray footer(QByteArrayView version)
{
    QByteArray bytes(length_size, '\0');
    const auto length = static_cast<quint32>(version.size());
    for (int i = 0; i < length_size; ++i)
        bytes[i] = static_cast<char>((length >> (8 * i)) & 0xff);
    return bytes + QByteArray(release_magic, magic_size);
}

// Feeds `size` bytes of `file` from its current position into the state.
bool hash_program(QFileDevice& file, qint64 size, crypto_sign_state& state)
{
    // An empty read before size is used up, whether end of file or a read error, gives false, so a
    // file shorter than its trailer claims never verifies.
    QByteArray piece;
    while (size > 0) {
        piece = file.read(std::min(size, piece_size));
        if (piece.isEmpty())
            return false;
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(piece.constData()),
                           static_cast<unsigned long long>(piece.size()));
        size -= piece.size();
    }
    return true;
}

void hash(crypto_sign_state& state, QByteArrayView bytes)
{
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()),
                       static_cast<unsigned long long>(bytes.size()));
}

// What read_trailer finds; program_size is the offset where the program bytes end and the
// signature begins.
struct Trailer {
    qint64 program_size = 0;
    QByteArray signature;
    QByteArray version;
};

enum class TrailerState { Present, Missing, Truncated };

// Missing means no magic at the very end, so the file is not a signed release at all; Truncated
// means the magic is there but the length it gives does not fit the file or its pieces cannot be
// read in full.
TrailerState read_trailer(QFileDevice& file, Trailer& trailer)
{
    const qint64 size = file.size();
    if (size < footer_size || !file.seek(size - footer_size))
        return TrailerState::Missing;
    const QByteArray tail = file.read(footer_size);
    if (tail.size() != footer_size || tail.sliced(length_size) != QByteArrayView(release_magic, magic_size))
        return TrailerState::Missing;
    quint32 version_length = 0;
    // Runs from the highest byte down, shifting earlier ones up, so the four bytes are read as
    // little-endian, matching footer.
    for (int i = length_size - 1; i >= 0; --i)
        version_length = (version_length << 8) | static_cast<unsigned char>(tail[i]);
    // The length is capped before any arithmetic, so program_size cannot go negative. Example: a
    // 1000-byte file with a 5-byte version gives program_size 1000 - 20 - 64 - 5 = 911.
    if (version_length > largest_signed_version ||
        size < footer_size + signature_size + static_cast<qint64>(version_length))
        return TrailerState::Truncated;
    trailer.program_size = size - footer_size - signature_size - version_length;
    if (!file.seek(trailer.program_size))
        return TrailerState::Truncated;
    // Both reads continue from program_size: first the signature, then the version text directly
    // after it.
    trailer.signature = file.read(signature_size);
    trailer.version = file.read(version_length);
    if (trailer.signature.size() != signature_size || trailer.version.size() != version_length)
        return TrailerState::Truncated;
    return TrailerState::Present;
}

ReleaseVerdict refused(const QString& reason)
{
    return {false, reason};
}

}  // namespace

KeyPair make_key_pair()
{
    start_sodium();
    KeyPair pair;
    // Both keys are written straight into the pair's arrays; libsodium draws the seed from its own
    // random source.
    crypto_sign_keypair(pair.public_key.data(), pair.secret_key.data());
    return pair;
}

void sign_release(const QString& program_path, QByteArrayView version, const SecretKey& secret_key,
                  const QString& release_path)
{
    start_sodium();
    // Checked before anything is opened, so a too-long version leaves release_path untouched;
    // read_trailer would refuse such a trailer anyway.
    if (version.size() > largest_signed_version)
        throw Failure(QStringLiteral("Die Versionsangabe ist länger als %1 Bytes").arg(largest_signed_version));
    QFile program(program_path);
    if (!program.open(QIODevice::ReadOnly))
        throw Failure(QString(messages::cannot_open_file).arg(program_path, system_error_text(errno)));
    // QSaveFile replaces release_path only at commit; a Failure thrown before that discards its
    // temporary file and leaves an existing release as it was.
    QSaveFile release(release_path);
    if (!release.open(QIODevice::WriteOnly))
        throw Failure(QString(messages::cannot_create_file).arg(release_path, system_error_text(errno)));

    crypto_sign_state state;
    crypto_sign_init(&state);
    // An empty piece ends the loop both at end of file and on a read error; the error check after
    // the loop tells the two apart.
    for (;;) {
        const QByteArray piece = program.read(piece_size);
        if (piece.isEmpty())
            break;
        hash(state, piece);
        if (release.write(piece) != piece.size())
            throw Failure(messages::stream_write_error);
    }
    if (program.error() != QFileDevice::NoError)
        throw Failure(messages::stream_read_error);
    const QByteArray tail = footer(version);
    // Version then footer, the order verify_release hashes them in; the signature is written
    // before the version, but it covers only program, version and footer.
    hash(state, version);
    hash(state, tail);
    unsigned char signature[signature_size];
    crypto_sign_final_create(&state, signature, nullptr, secret_key.data());
    const QByteArray trailer = QByteArray(reinterpret_cast<const char*>(signature), signature_size) +
                               version.toByteArray() + tail;
    if (release.write(trailer) != trailer.size() || !release.commit())
        throw Failure(messages::stream_write_error);
}

std::optional<QByteArray> signed_version(const QString& release_path)
{
    QFile file(release_path);
    Trailer trailer;
    if (!file.open(QIODevice::ReadOnly) || read_trailer(file, trailer) != TrailerState::Present)
        return std::nullopt;
    return trailer.version;
}

namespace {

ReleaseVerdict no_key()
{
    return refused(QStringLiteral("In diesem Programm ist kein Schlüssel des Herausgebers hinterlegt, "
                                  "mit dem sich ein Update prüfen ließe."));
}

}  // namespace

ReleaseVerdict verify_release(const QString& release_path, QByteArrayView expected_version,
                              const std::optional<PublicKey>& public_key)
{
    if (!public_key)
        return no_key();
    QFile file(release_path);
    if (!file.open(QIODevice::ReadOnly))
        return refused(QStringLiteral("Die Datei kann nicht gelesen werden: %1.").arg(system_error_text(errno)));
    return verify_release(file, expected_version, public_key);
}

ReleaseVerdict verify_release(QFileDevice& file, QByteArrayView expected_version,
                              const std::optional<PublicKey>& public_key)
{
    if (!public_key)
        return no_key();
    start_sodium();

    Trailer trailer;
    switch (read_trailer(file, trailer)) {
    case TrailerState::Missing:
        return refused(QStringLiteral("Die Datei trägt keine Signatur des Herausgebers oder ist unvollständig."));
    case TrailerState::Truncated:
        return refused(QStringLiteral("Die Datei ist unvollständig."));
    case TrailerState::Present:
        break;
    }

    crypto_sign_state state;
    crypto_sign_init(&state);
    // Seeks back to 0 because read_trailer left the position near the end; only program_size bytes
    // are hashed, so the signature bytes never enter the hash.
    if (!file.seek(0) || !hash_program(file, trailer.program_size, state))
        return refused(QStringLiteral("Die Datei kann nicht gelesen werden."));
    hash(state, trailer.version);
    hash(state, footer(trailer.version));
    if (crypto_sign_final_verify(&state, reinterpret_cast<const unsigned char*>(trailer.signature.constData()),
                                 public_key->data()) != 0)
        return refused(QStringLiteral("Die Signatur ist ungültig: Die Datei wurde verändert oder stammt "
                                      "nicht vom Herausgeber."));
    // Compared only once the signature holds, so both versions quoted in the message come from a
    // signed trailer and the request.
    if (trailer.version != expected_version)
        return refused(QStringLiteral("Die Datei ist für Version %1 signiert, angefordert war Version %2.")
                           .arg(QString::fromLatin1(trailer.version),
                                QString::fromLatin1(expected_version.toByteArray())));
    return {true, {}};
}

ReleaseVerdict check_version_record(QIODevice& release, QByteArrayView signed_version)
{
    const QString signed_text = QString::fromLatin1(signed_version.toByteArray());
    const QString record = get_version(release);
    // A record of "0" is reported as a program without a version; any other text must equal the
    // signed version exactly.
    if (record == QLatin1String("0"))
        return refused(QStringLiteral("Das Programm in der Datei trägt keine Versionsangabe, signiert ist es für "
                                      "Version %1.")
                           .arg(signed_text));
    if (record != signed_text)
        return refused(QStringLiteral("Das Programm in der Datei trägt die Version %1, signiert ist es für "
                                      "Version %2.")
                           .arg(record, signed_text));
    return {true, {}};
}
