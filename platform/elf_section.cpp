/*
 * Locates a named section in a little-endian ELF64 image by reading the file header for the
 * section header table, then the name table's entry, then scanning entries for the first whose
 * name matches. Reader holds the device and the size it had at construction, and every read goes
 * through read_at, which refuses any range past that size. section_table must succeed before
 * header is used, because its count check keeps header's offset arithmetic in range.
 * read_elf_section opens the file, finds the section and reads its bytes only when they fit
 * max_size.
 */
#include "platform/elf_section.h"

#include <QFile>

namespace {

constexpr std::uint64_t file_header_size = 64;
constexpr std::uint64_t section_header_size = 64;
constexpr std::uint32_t section_type_nobits = 8;  // occupies no file space
constexpr std::uint16_t extended_index = 0xffff;  // real value in section 0

// Builds the value from the highest byte down, so the bytes 34 12 with bytes = 2 give 0x1234.
std::uint64_t little_endian(const char* p, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(p[i]);
    return value;
}

// Reads exactly size bytes at offset, or nothing when they do not lie wholly
// inside the file.
std::optional<QByteArray> read_at(QIODevice& file, std::uint64_t file_size, std::uint64_t offset,
                                  std::uint64_t size)
{
    // Compares by subtraction so offset + size is never formed and cannot wrap: on a 100-byte
    // file, offset 10 allows a size of at most 90.
    if (offset > file_size || size > file_size - offset)
        return std::nullopt;
    if (!file.seek(static_cast<qint64>(offset)))
        return std::nullopt;
    QByteArray bytes = file.read(static_cast<qint64>(size));
    // A short read counts as failure as well, so callers always get exactly size bytes.
    if (static_cast<std::uint64_t>(bytes.size()) != size)
        return std::nullopt;
    return bytes;
}

// Only the section header fields this reader uses; name is an offset into the name table.
struct SectionHeader {
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
};

// The section header table's place and shape, after any values held in section 0 have been
// applied.
struct Table {
    std::uint64_t offset = 0;
    std::uint64_t entry_size = 0;
    std::uint64_t count = 0;
    std::uint64_t names_index = 0;
};

class Reader {
public:
    Reader(QIODevice& file) : file_(file), size_(static_cast<std::uint64_t>(file.size())) {}

    std::optional<ElfSection> find(QByteArrayView name)
    {
        const auto table = section_table();
        if (!table)
            return std::nullopt;
        const auto names = header(*table, table->names_index);
        if (!names || names->type == section_type_nobits)
            return std::nullopt;
        // Entry 0 is the reserved null entry, so the scan starts at 1; the first match wins, and
        // an unreadable header ends the search instead of being skipped.
        for (std::uint64_t i = 1; i < table->count; ++i) {
            const auto section = header(*table, i);
            if (!section)
                return std::nullopt;
            // A NOBITS section has no bytes in the file, so it is passed over and a later section
            // of the same name may still match.
            if (section->type == section_type_nobits || !has_name(*names, section->name, name))
                continue;
            // A matching section whose bytes run past the end of the file yields nothing, not a
            // later match.
            if (section->offset > size_ || section->size > size_ - section->offset)
                return std::nullopt;
            return ElfSection{section->offset, section->size};
        }
        return std::nullopt;
    }

private:
    std::optional<Table> section_table()
    {
        const auto bytes = read_at(file_, size_, 0, file_header_size);
        if (!bytes)
            return std::nullopt;
        const char* h = bytes->constData();
        if (!bytes->startsWith("\x7f" "ELF") || h[4] != 2 /* 64-bit */ || h[5] != 1 /* LSB */)
            return std::nullopt;
        Table table;
        // ELF64 file header fields: the table's offset at 40, the entry size at 58, the entry
        // count at 60 and the name table's index at 62.
        table.offset = little_endian(h + 40, 8);
        table.entry_size = little_endian(h + 58, 2);
        table.count = little_endian(h + 60, 2);
        table.names_index = little_endian(h + 62, 2);
        // Offset 0 means the file has no section table; an entry smaller than 64 bytes could not
        // hold the fields header_at reads.
        if (table.offset == 0 || table.entry_size < section_header_size)
            return std::nullopt;
        // Files with very many sections keep the count and the name table's
        // index in the first section header.
        if (table.count == 0 || table.names_index == extended_index) {
            const auto first = header_at(table.offset);
            if (!first)
                return std::nullopt;
            if (table.count == 0)
                table.count = first->size;
            if (table.names_index == extended_index)
                table.names_index = first->link;
        }
        // Divides instead of multiplying, so no product can overflow: a 1000-byte file with the
        // table at 64 and 64-byte entries allows at most 14 entries.
        if (table.offset > size_ || table.count > (size_ - table.offset) / table.entry_size)
            return std::nullopt;
        // The name table must be one of the counted entries, which also keeps header's offset for
        // it in range.
        if (table.names_index >= table.count)
            return std::nullopt;
        return table;
    }

    std::optional<SectionHeader> header(const Table& table, std::uint64_t index)
    {
        return header_at(table.offset + index * table.entry_size);  // bounded by section_table()
    }

    std::optional<SectionHeader> header_at(std::uint64_t offset)
    {
        const auto bytes = read_at(file_, size_, offset, section_header_size);
        if (!bytes)
            return std::nullopt;
        const char* p = bytes->constData();
        SectionHeader h;
        h.name = static_cast<std::uint32_t>(little_endian(p, 4));
        h.type = static_cast<std::uint32_t>(little_endian(p + 4, 4));
        // Fields at 0, 4, 24, 32 and 40 of an ELF64 section header; flags, address and the fields
        // between them are skipped.
        h.offset = little_endian(p + 24, 8);
        h.size = little_endian(p + 32, 8);
        h.link = static_cast<std::uint32_t>(little_endian(p + 40, 4));
        return h;
    }

    // The name at `index` in the name table equals `wanted`, zero-terminated
    // inside the table.
    bool has_name(const SectionHeader& names, std::uint32_t index, QByteArrayView wanted)
    {
        // The length includes the terminating zero, so ".text" is read as 6 bytes.
        const std::uint64_t length = static_cast<std::uint64_t>(wanted.size()) + 1;
        // Keeps the read inside the name section itself, not merely inside the file.
        if (index > names.size || length > names.size - index)
            return false;
        const auto bytes = read_at(file_, size_, names.offset + index, length);
        // Requiring the zero after the name makes the match exact: ".text" does not match a stored
        // ".textx".
        return bytes && bytes->back() == '\0' && QByteArrayView(*bytes).chopped(1) == wanted;
    }

    QIODevice& file_;
    std::uint64_t size_;
};

}  // namespace

std::optional<ElfSection> find_elf_section(QIODevice& file, QByteArrayView name)
{
    // Reader seeks, so sequential devices are refused; an empty name would never match anything.
    if (!file.isOpen() || file.isSequential() || file.size() <= 0 || name.isEmpty())
        return std::nullopt;
    return Reader(file).find(name);
}

std::optional<QByteArray> read_elf_section(const QString& file_name, QByteArrayView name,
                                           std::uint64_t max_size)
{
    QFile file(file_name);
    if (file_name.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto section = find_elf_section(file, name);
    // The size is checked before reading, so the allocation is at most max_size bytes.
    if (!section || section->size > max_size)
        return std::nullopt;
    return read_at(file, static_cast<std::uint64_t>(file.size()), section->offset, section->size);
}
