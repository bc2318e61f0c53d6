#pragma once
// The publisher settings as the build places them in the section
// ".zvpublisher" of a program file. Plain C++, so generated sources need
// nothing else.
#include <array>
#include <cstddef>

using PublicKey = std::array<unsigned char, 32>;  // Ed25519

inline constexpr char publisher_section_name[] = ".zvpublisher";
inline constexpr char publisher_magic[16] = "ZV-PUBLISHER-01";
inline constexpr std::size_t base_address_capacity = 256;  // bytes, zero-terminated

// The section's layout; all fields are bytes, so it has no byte order.
struct PublisherSection {
    char magic[16];
    char has_public_key;  // 1 when public_key holds the publisher's key
    char reserved[15];
    char base_address[base_address_capacity];  // zero-padded
    unsigned char public_key[32];
};

static_assert(sizeof(PublisherSection) == 16 + 16 + base_address_capacity + 32);
