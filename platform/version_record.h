#pragma once
// The version record as the build places it in the section ".zvversion" of a
// program file. Plain C++, so generated sources need nothing else.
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
