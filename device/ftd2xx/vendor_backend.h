#pragma once
// FTDI's own D2XX library, loaded by name at run time when the user installed it.
#include "device/ftd2xx/backend.h"

namespace ftd2xx {

// Null when the library does not load or lacks one of the eight calls.
std::shared_ptr<Backend> make_vendor_backend(const char* library = "libftd2xx.so");

}  // namespace ftd2xx
