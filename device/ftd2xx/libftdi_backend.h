#pragma once
// Real FTDI bridges through libftdi1: the products of bridge_products.h, one
// device per serial interface. An open device receives continuously in the
// background (bulk_reception.h), so no byte is lost between two reads.
#include "device/ftd2xx/backend.h"

#include <cstddef>

namespace ftd2xx {

// Several whole bursts (400,000 bytes each), so a capture survives the GUI
// not reading for its whole length.
inline constexpr std::size_t default_receive_queue_bytes = 4 * 1024 * 1024;

// Tests make the queue small to fill it.
std::shared_ptr<Backend> make_libftdi_backend(std::size_t receive_queue_bytes = default_receive_queue_bytes);

}  // namespace ftd2xx
