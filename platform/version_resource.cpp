/*
 * Reads the program's version record from an ELF section and offers it through three calls shaped
 * like the classic version API, plus get_version, which strings them together.
 * GetFileVersionInfoSizeA finds the section and checks its header. GetFileVersionInfoA copies the
 * section into a caller buffer of that size. VerQueryValueA hands back a pointer to the fixed part
 * inside that buffer. The two file calls read the section afresh each time. The QIODevice overload
 * reads the section from a device that is already open and runs the same header checks before it
 * formats the file version.
 */
#include "platform/version_resource.h"

#include "platform/elf_section.h"

#include <QFile>

#include <bit>
#include <cstring>
#include <memory>
#include <new>

static_assert(std::endian::native == std::endian::little,
              "the version record is read in the byte order of the ELF files it comes from");

namespace {

// A version record is small; anything larger is no record of ours.
constexpr DWORD largest_block = 64 * 1024;

std::optional<QByteArray> version_section(const char* file)
{
    if (file == nullptr || *file == '\0')
        return std::nullopt;
    return read_elf_section(QFile::decodeName(file), version_section_name, largest_block);
}

// available is the count of bytes actually present. The block's own length must fit in them and
// cover at least the 60-byte header with its fixed part, so a query through it never reads past
// the data.
bool valid_header(const VersionInfoBlock& block, DWORD available)
{
    return block.fixed_length == sizeof(FixedFileInfo) && block.length <= available &&
           block.length >= sizeof(VersionInfoBlock) &&
           block.fixed.signature == fixed_file_info_signature;
}

QString version_text(const FixedFileInfo& fixed)
{
    return QString::asprintf("%u.%u.%u.%u", fixed.file_version_ms >> 16, fixed.file_version_ms & 0xffff,
                             fixed.file_version_ls >> 16, fixed.file_version_ls & 0xffff);
}

}  // namespace

DWORD GetFileVersionInfoSizeA(const char* file, DWORD* handle)
{
    if (handle != nullptr)
        *handle = 0;
    const auto bytes = version_section(file);
    if (!bytes || bytes->size() < static_cast<qsizetype>(sizeof(VersionInfoBlock)))
        return 0;
    VersionInfoBlock block;
    // The header is copied out rather than cast in place, so no alignment of the byte array is
    // assumed.
    std::memcpy(&block, bytes->constData(), sizeof block);
    if (!valid_header(block, static_cast<DWORD>(bytes->size())))
        return 0;
    // The whole section's size is returned, not block.length; the caller allocates this many bytes
    // for GetFileVersionInfoA.
    return static_cast<DWORD>(bytes->size());
}

bool GetFileVersionInfoA(const char* file, DWORD /*handle*/, DWORD len, void* data)
{
    if (data == nullptr || len < sizeof(VersionInfoBlock))
        return false;
    const auto bytes = version_section(file);
    if (!bytes)
        return false;
    // The copy is clipped to the caller's buffer; the header check above len guarantees the
    // 60-byte header itself always fits.
    const DWORD copied = std::min(len, static_cast<DWORD>(bytes->size()));
    std::memcpy(data, bytes->constData(), copied);
    // A shortened copy says so, so that queries stay inside it.
    if (copied < bytes->size()) {
        VersionInfoBlock header;
        std::memcpy(&header, data, sizeof header);
        // Example: a 100-byte section copied into a 64-byte buffer has its length lowered from 100
        // to 64, so VerQueryValueA checks against 64.
        header.length = std::min(header.length, copied);
        std::memcpy(data, &header, sizeof header);
    }
    return true;
}

bool VerQueryValueA(const void* block, const char* sub_block, void** buffer, unsigned* len)
{
    if (block == nullptr || sub_block == nullptr || buffer == nullptr || len == nullptr)
        return false;
    // Only the root query "\" is answered; every other sub-block fails.
    if (std::strcmp(sub_block, "\\") != 0)
        return false;
    VersionInfoBlock header;
    std::memcpy(&header, block, sizeof header);
    // The buffer's size is not passed in, so the block's own length serves as the limit;
    // GetFileVersionInfoA has already clipped that length to what was copied.
    if (!valid_header(header, header.length))
        return false;
    *buffer = static_cast<char*>(const_cast<void*>(block)) + offsetof(VersionInfoBlock, fixed);
    *len = sizeof(FixedFileInfo);
    return true;
}

QString get_version(const QString& file_name)
{
    // The classic call copied the name into 261 characters; names longer than
    // 260 are used whole here, since cutting one would name another file.
    const QByteArray name = QFile::encodeName(file_name);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(name.constData(), &handle);
    // "0" is the answer for every failure along the way.
    QString result = QStringLiteral("0");
    if (size == 0)
        return result;
    // With nothrow, a failed allocation yields "0" rather than an exception.
    const std::unique_ptr<char[]> block(new (std::nothrow) char[size]);
    if (!block)
        return result;
    if (!GetFileVersionInfoA(name.constData(), handle, size, block.get()))
        return result;
    void* info = nullptr;
    unsigned info_length = 0;
    if (!VerQueryValueA(block.get(), "\\", &info, &info_length) || info_length < sizeof(FixedFileInfo))
        return result;
    FixedFileInfo fixed;
    std::memcpy(&fixed, info, sizeof fixed);
    return version_text(fixed);
}

QString get_version(QIODevice& file)
{
    // The section and the checks of GetFileVersionInfoSizeA and VerQueryValueA.
    const QString none = QStringLiteral("0");
    const auto section = find_elf_section(file, version_section_name);
    // These are the same limits as the file-name path: a section above 64 KiB or below 60 bytes,
    // or a failed seek to its offset, gives "0".
    if (!section || section->size > largest_block || section->size < sizeof(VersionInfoBlock) ||
        !file.seek(static_cast<qint64>(section->offset)))
        return none;
    const QByteArray bytes = file.read(static_cast<qint64>(section->size));
    // A short read gives "0" instead of checking a partial record.
    if (static_cast<std::uint64_t>(bytes.size()) != section->size)
        return none;
    void* info = nullptr;
    unsigned info_length = 0;
    VersionInfoBlock block;
    std::memcpy(&block, bytes.constData(), sizeof block);
    if (!valid_header(block, static_cast<DWORD>(bytes.size())) ||
        !VerQueryValueA(bytes.constData(), "\\", &info, &info_length) || info_length < sizeof(FixedFileInfo))
        return none;
    FixedFileInfo fixed;
    std::memcpy(&fixed, info, sizeof fixed);
    return version_text(fixed);
}
