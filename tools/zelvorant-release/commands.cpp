/*
 * Implements the zelvorant-release commands on top of the platform and signature helpers. Every
 * failure is raised through fail() as a Failure for main to report. stamp reads the whole program
 * image into memory, patches the version record and publisher-settings sections in place at their
 * offsets, and writes the copy through QSaveFile. sign and publish both call
 * require_version_record first, so a program whose own record names another version is never
 * signed or published. publish writes the release file before ver.txt.
 */
#include "commands.h"

#include "platform/elf_section.h"
#include "platform/failure.h"
#include "platform/publisher_settings.h"
#include "platform/system_error.h"
#include "platform/version_resource.h"
#include "update/release_signature.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const QString& text)
{
    throw Failure(text);
}

QByteArray read_all(const QString& name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1: %2").arg(name, file.errorString()));
    return file.readAll();
}

// QSaveFile writes to a temporary file and renames it only on commit(), so a failure at any step
// leaves any earlier file at `name` untouched. An empty `permissions` skips setPermissions.
void write_atomically(const QString& name, const QByteArray& bytes, QFile::Permissions permissions = {})
{
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
        (permissions && !file.setPermissions(permissions)) || !file.commit())
        fail(QStringLiteral("cannot write %1: %2").arg(name, file.errorString()));
}

// A new file only: an existing key is never overwritten.
void write_new(const QString& name, const QByteArray& bytes, mode_t mode)
{
    // O_EXCL makes open fail when the file already exists, so an existing key is reported, not
    // replaced. The mode applies only to the newly created file, and the process umask can narrow
    // it further.
    const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        fail(QStringLiteral("cannot create %1: %2").arg(name, system_error_text(errno)));
    // A short write and a failing close both remove the new file, so no partial key is left
    // behind.
    const bool written = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    if (::close(fd) != 0 || !written) {
        ::unlink(QFile::encodeName(name).constData());
        fail(QStringLiteral("cannot write %1").arg(name));
    }
}

PublicKey public_key_argument(const QByteArray& argument)
{
    // The argument is tried as the hex digits themselves first, then as a file name. If it is
    // neither, read_all fails first with "cannot read", so the "no public key" text below is
    // reached only for a readable file without a valid key.
    if (const auto key = public_key_from_hex(argument))
        return *key;
    if (const auto key = public_key_from_hex(read_all(QString::fromLocal8Bit(argument)).trimmed()))
        return *key;
    fail(QStringLiteral("%1: no public key (64 hexadecimal digits)").arg(QString::fromLocal8Bit(argument)));
}

SecretKey secret_key_file(const QString& name)
{
    const QByteArray hex = read_all(name).trimmed();
    const QByteArray bytes = QByteArray::fromHex(hex);
    // QByteArray::fromHex skips characters that are not hex digits. The round trip through toHex,
    // compared with the lower-cased input, therefore rejects any stray character that the length
    // check alone would let through.
    if (hex.size() != 2 * static_cast<qsizetype>(sizeof(SecretKey)) || bytes.size() != sizeof(SecretKey) ||
        bytes.toHex() != hex.toLower())
        fail(QStringLiteral("%1: no secret key (128 hexadecimal digits)").arg(name));
    SecretKey key;
    std::memcpy(key.data(), bytes.constData(), key.size());
    return key;
}

std::array<DWORD, 4> version_parts(const QByteArray& version)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})\\.(\\d{1,5})\\.(\\d{1,5})\\.(\\d{1,5})$"));
    const auto match = pattern.match(QString::fromLatin1(version));
    std::array<DWORD, 4> parts{};
    for (int i = 0; i < 4; ++i) {
        // Without a match, captured() is empty and toUInt gives 0, so the hasMatch test fails on
        // the first pass. With a match, each part is at most five digits, so only values up to
        // 99999 need the 0xffff test; for example, 1.2.3.70000 fails on the fourth part.
        const uint part = match.captured(i + 1).toUInt();
        if (!match.hasMatch() || part > 0xffff)
            fail(QStringLiteral("%1: no version a.b.c.d with parts 0..65535").arg(QString::fromLatin1(version)));
        parts[static_cast<size_t>(i)] = part;
    }
    return parts;
}

// The bytes of a section of the program image held in `image`.
QByteArray& section_bytes(QByteArray& image, const char* name, QByteArray& scratch, ElfSection& place)
{
    // The buffer only reads `image`. The returned reference points to `scratch`, a copy of the
    // section, and `place` keeps the section's offset for writing the changes back.
    QBuffer buffer(&image);
    buffer.open(QIODevice::ReadOnly);
    const auto section = find_elf_section(buffer, name);
    if (!section)
        fail(QStringLiteral("the program file has no section %1").arg(QLatin1String(name)));
    place = *section;
    scratch = image.mid(static_cast<qsizetype>(section->offset), static_cast<qsizetype>(section->size));
    return scratch;
}

void stamp_version(QByteArray& image, const QByteArray& version)
{
    const auto parts = version_parts(version);
    QByteArray bytes;
    ElfSection place;
    section_bytes(image, version_section_name, bytes, place);
    VersionInfoBlock block;
    if (bytes.size() < static_cast<qsizetype>(sizeof block))
        fail(QStringLiteral("the version record is damaged"));
    std::memcpy(&block, bytes.constData(), sizeof block);
    if (block.fixed.signature != fixed_file_info_signature || block.fixed_length != sizeof(FixedFileInfo))
        fail(QStringLiteral("the version record is damaged"));
    block.fixed.file_version_ms = (parts[0] << 16) | parts[1];
    block.fixed.file_version_ls = (parts[2] << 16) | parts[3];
    block.fixed.product_version_ms = block.fixed.file_version_ms;
    block.fixed.product_version_ls = parts[2] << 16;
    // The block is replaced with the same number of bytes, so the image's length and every later
    // offset stay as they were.
    image.replace(static_cast<qsizetype>(place.offset), sizeof block,
                  QByteArray(reinterpret_cast<const char*>(&block), sizeof block));
}

void stamp_publisher(QByteArray& image, const StampRequest& request)
{
    QByteArray bytes;
    ElfSection place;
    section_bytes(image, publisher_section_name, bytes, place);
    // Only the fields named in the request change; the others keep the values decoded from the
    // image.
    auto settings = decode_publisher_section(bytes);
    if (!settings)
        fail(QStringLiteral("the publisher settings are damaged"));
    if (request.base_address)
        settings->base_address = *request.base_address;
    if (request.public_key)
        settings->public_key = public_key_argument(*request.public_key);
    const auto encoded = encode_publisher_section(*settings);
    if (!encoded)
        fail(QStringLiteral("the base address is longer than %1 bytes").arg(base_address_capacity - 1));
    // The encoded settings are written over the start of the section at its offset.
    image.replace(static_cast<qsizetype>(place.offset), encoded->size(), *encoded);
}

// The version the program names in its own version record must be the one
// it is released as, or it would greet with another and be offered itself
// as an update again.
void require_version_record(const QString& program, const QByteArray& version)
{
    const QString record = get_version(program);
    // get_version gives "0" when the program has no version record.
    if (record == QLatin1String("0"))
        fail(QStringLiteral("%1 has no version record, so it is not version %2")
                 .arg(program, QString::fromLatin1(version)));
    if (record.toLatin1() != version)
        fail(QStringLiteral("%1 carries version %2 in its version record, not %3")
                 .arg(program, record, QString::fromLatin1(version)));
}

}  // namespace

void keygen(const QString& secret_key_file, const QString& public_key_file)
{
    const KeyPair pair = make_key_pair();
    const auto hex = [](const auto& key) {
        return QByteArray(reinterpret_cast<const char*>(key.data()), static_cast<qsizetype>(key.size())).toHex() + '\n';
    };
    // Checking the public key file first avoids creating a secret key only to remove it when the
    // second file cannot be made.
    if (QFile::exists(public_key_file))
        fail(QStringLiteral("%1 exists already").arg(public_key_file));
    write_new(secret_key_file, hex(pair.secret_key), 0600);
    try {
        write_new(public_key_file, hex(pair.public_key), 0644);
    } catch (const Failure&) {
        ::unlink(QFile::encodeName(secret_key_file).constData());
        throw;
    }
}

void stamp(const QString& in, const QString& out, const StampRequest& request)
{
    QByteArray image = read_all(in);
    if (request.version)
        stamp_version(image, *request.version);
    if (request.public_key || request.base_address)
        stamp_publisher(image, request);
    // The copy keeps the input's permissions, so an executable input stays executable.
    write_atomically(out, image, QFile::permissions(in));
}

void sign(const QString& program, const QString& secret_key_file_name, const QByteArray& version,
          const QString& release_out)
{
    require_version_record(program, version);
    sign_release(program, version, secret_key_file(secret_key_file_name), release_out);
}

std::optional<QString> verify(const QString& release, const QByteArray& version, const QByteArray& public_key)
{
    // The signature is checked first. Only a genuine release has its embedded version record
    // compared with the version, and the first failing check gives the reason.
    ReleaseVerdict verdict = verify_release(release, version, public_key_argument(public_key));
    if (verdict.genuine) {
        QFile file(release);
        if (!file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("cannot read %1: %2").arg(release, file.errorString()));
        verdict = check_version_record(file, version);
    }
    return verdict.genuine ? std::nullopt : std::optional<QString>(verdict.reason);
}

void publish(const QString& dir, const QString& release, const QByteArray& version)
{
    // The version names a file and fills a line of the version file.
    if (version.isEmpty() || version.contains('/') || version.contains('\r') || version.contains('\n') ||
        version.startsWith('.'))
        fail(QStringLiteral("%1 cannot name a release").arg(QString::fromLatin1(version)));
    // The version the trailer was signed for must equal the argument, besides the program's own
    // record matching it below.
    const auto signed_for = signed_version(release);
    if (!signed_for)
        fail(QStringLiteral("%1 is not a signed release").arg(release));
    if (*signed_for != version)
        fail(QStringLiteral("%1 is signed for version %2, not %3")
                 .arg(release, QString::fromLatin1(*signed_for), QString::fromLatin1(version)));
    require_version_record(release, version);
    const QString folder = dir + QStringLiteral("/services/updates/zelvorant");
    if (!QDir().mkpath(folder))
        fail(QStringLiteral("cannot create %1").arg(folder));
    // The release first: a client never reads a version whose file is missing.
    write_atomically(folder + u'/' + QString::fromLatin1(version) + QStringLiteral(".exe"), read_all(release));
    // Both lines end in CR LF, and the version is the second line.
    write_atomically(folder + QStringLiteral("/ver.txt"), "Zelvorant\r\n" + version + "\r\n");
}
