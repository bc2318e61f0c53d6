#pragma once
// Finding a named section in an ELF64 file: the build keeps the version
// record and the publisher settings in sections of their own in the program
// file. Every offset and size read from the file is checked against the
// file's size, so a damaged or hostile file yields "not found", never a read
// outside it and never a large allocation.
#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <optional>

struct ElfSection {
    std::uint64_t offset = 0;  // of the section's bytes in the file
    std::uint64_t size = 0;
};

// The section's place in a little-endian ELF64 image on a random-access
// device opened for reading. Nothing when the device holds no such image, no
// section of that name, or the section has no bytes in the file.
std::optional<ElfSection> find_elf_section(QIODevice& file, QByteArrayView name);

// The section's bytes, if found and at most max_size bytes long.
std::optional<QByteArray> read_elf_section(const QString& file_name, QByteArrayView name,
                                           std::uint64_t max_size);
