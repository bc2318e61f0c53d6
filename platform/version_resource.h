#pragma once
// The program's version record and the three classic calls that read it.
// The build places one VersionInfoBlock in the section ".zvversion" of the
// program file (embed_resources.cmake: zv_embed_version_resource); the calls
// find that section in any ELF file.
#include "platform/version_record.h"

#include <QIODevice>
#include <QString>

// Bytes of the file's version information, 0 when it has none. *handle is
// set to 0 (it only exists to be passed on to GetFileVersionInfoA).
DWORD GetFileVersionInfoSizeA(const char* file, DWORD* handle);
// Copies at most len bytes of the version information into data.
bool GetFileVersionInfoA(const char* file, DWORD handle, DWORD len, void* data);
// Only the root block "\" is known: it yields the fixed part.
bool VerQueryValueA(const void* block, const char* sub_block, void** buffer, unsigned* len);

// The file's fixed file version as "%d.%d.%d.%d", or "0" when it cannot be read.
QString get_version(const QString& file_name);
// The same for an ELF image on a random-access device open for reading (a
// file already open, read from its descriptor); the position moves.
QString get_version(QIODevice& file);
