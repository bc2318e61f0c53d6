#pragma once
// The FTDI bridges the program offers for use: their product ids and how many
// serial interfaces each has. The udev rule in packaging/udev grants access to
// exactly these products (a test holds the two together).
#include <cstdint>
#include <span>

namespace ftd2xx {

inline constexpr std::uint16_t ftdi_vendor_id = 0x0403;

struct BridgeProduct {
    std::uint16_t product_id;
    int interfaces;
    const char* chips;
};

std::span<const BridgeProduct> bridge_products();
// Null for a product that is not offered.
const BridgeProduct* find_bridge_product(std::uint16_t product_id);

}  // namespace ftd2xx
