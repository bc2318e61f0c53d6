#pragma once
// Real FTDI bridges through libftdi1: every USB device with FTDI's vendor id.
#include "device/ftd2xx/backend.h"

namespace ftd2xx {

std::shared_ptr<Backend> make_libftdi_backend();

}  // namespace ftd2xx
