#pragma once
// The device link (D2XXUnit and the FT_* layer under it) as at program start,
// for the tests of the device link without a window and, through
// reset_program_state, for every test of the program.
#include "device/ftd2xx/backend.h"

namespace test_support {

// Every global of the device link back to its start value: no open device,
// error report switched on again and no error box, the line settings, both
// buffers, the device count and texts, no read-wait hook, and `backends` as
// the devices listed (none by default).
void reset_device_link(ftd2xx::BackendList backends = {});

}  // namespace test_support
