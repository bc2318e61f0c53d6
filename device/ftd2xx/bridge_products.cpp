/*
 * Holds a fixed table of the offered bridge products and finds an entry by product id with a
 * linear search. The table has static storage, so the returned span and pointers stay valid for
 * the whole program.
 */
#include "device/ftd2xx/bridge_products.h"

#include <algorithm>
#include <array>

namespace ftd2xx {
namespace {

constexpr std::array<BridgeProduct, 5> products{{
    {0x6001, 1, "FT232R, FT245R, FT232BM"},
    {0x6010, 2, "FT2232C/D/H"},
    {0x6011, 4, "FT4232H"},
    {0x6014, 1, "FT232H"},
    {0x6015, 1, "FT-X series"},
}};

}  // namespace

std::span<const BridgeProduct> bridge_products()
{
    return products;
}

const BridgeProduct* find_bridge_product(std::uint16_t product_id)
{
    const auto it = std::find_if(products.begin(), products.end(),
                                 [&](const BridgeProduct& product) { return product.product_id == product_id; });
    // A pointer into the table itself, or null when no entry has that id.
    return it == products.end() ? nullptr : &*it;
}

}  // namespace ftd2xx
