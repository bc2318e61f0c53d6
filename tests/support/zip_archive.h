#pragma once
// Zip archives built in memory with libzip, for sigrok sessions made by hand
// (other writers' forms, broken entries) in tests and benchmarks.
#include <QByteArray>
#include <utility>
#include <vector>
#include <zip.h>

// A zip archive of the given entries, in their order.
inline QByteArray zip_of(const std::vector<std::pair<const char*, QByteArray>>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    zip_source_keep(memory);
    for (const auto& [name, bytes] : entries)
        zip_file_add(archive, name, zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0), 0);
    zip_close(archive);
    QByteArray result;
    zip_source_open(memory);
    std::vector<char> block(1 << 16);
    for (zip_int64_t got; (got = zip_source_read(memory, block.data(), block.size())) > 0;)
        result.append(block.data(), qsizetype(got));
    zip_source_close(memory);
    zip_source_free(memory);
    zip_error_fini(&error);
    return result;
}
