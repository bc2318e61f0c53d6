#pragma once
// Real FTDI bridges through libftdi1: the products of bridge_products.h, one
// device per serial interface. An open device receives continuously in the
// background (bulk_reception.h), so no byte is lost between two reads.
#include "device/ftd2xx/backend.h"

namespace ftd2xx {

std::shared_ptr<Backend> make_libftdi_backend();

}  // namespace ftd2xx
