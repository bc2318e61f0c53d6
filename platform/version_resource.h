#pragma once
// The program's version record and the three classic calls that read it.
// The build places one VersionInfoBlock in the section ".zvversion" of the
// program file (embed_resources.cmake: zv_embed_version_resource); the calls
// find that section in any ELF file.
#include <QString>
#include <cstdint>

using DWORD = std::uint32_t;

inline constexpr DWORD fixed_file_info_signature = 0xFEEF04BD;
inline constexpr DWORD fixed_file_info_struct_version = 0x00010000;
inline constexpr char version_section_name[] = ".zvversion";

// The fixed part of the version information. Each version is two words, the
// most significant first; each word holds two 16-bit parts, high half first.
struct FixedFileInfo {
    DWORD signature;
    DWORD struct_version;
    DWORD file_version_ms;
    DWORD file_version_ls;
    DWORD product_version_ms;
    DWORD product_version_ls;
    DWORD file_flags_mask;
    DWORD file_flags;
    DWORD file_os;
    DWORD file_type;  // 1: an application
    DWORD file_subtype;
    DWORD file_date_ms;
    DWORD file_date_ls;
};

// The version information as stored in the section (little-endian, like the
// ELF files it is read from): a small header, then the fixed part.
struct VersionInfoBlock {
    DWORD length;        // bytes of the block
    DWORD fixed_length;  // bytes of the fixed part
    FixedFileInfo fixed;
};

static_assert(sizeof(FixedFileInfo) == 52 && sizeof(VersionInfoBlock) == 60);

// Bytes of the file's version information, 0 when it has none. *handle is
// set to 0 (it only exists to be passed on to GetFileVersionInfoA).
DWORD GetFileVersionInfoSizeA(const char* file, DWORD* handle);
// Copies at most len bytes of the version information into data.
bool GetFileVersionInfoA(const char* file, DWORD handle, DWORD len, void* data);
// Only the root block "\" is known: it yields the fixed part.
bool VerQueryValueA(const void* block, const char* sub_block, void** buffer, unsigned* len);

// The file's fixed file version as "%d.%d.%d.%d", or "0" when it cannot be read.
QString get_version(const QString& file_name);
