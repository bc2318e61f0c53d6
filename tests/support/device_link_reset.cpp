/*
 * Puts the device link's globals back to their starting values (no handle, error reports on,
 * zeroed line settings, buffers and device list, empty error box, no read-wait hook) and then
 * installs the given backends.
 */
#include "tests/support/device_link_reset.h"

#include "device/d2xx_unit.h"
#include "device/ftd2xx/ftd2xx.h"

#include <algorithm>
#include <iterator>

namespace test_support {

void reset_device_link(ftd2xx::BackendList backends)
{
    DeviceHandle = nullptr;
    ErrorReportEnabled = true;
    LastIoStatus = 0;
    LineBaudRate = 0;
    LineDataBits = 0;
    LineStopBits = 0;
    LineParity = 0;
    std::fill(std::begin(ReceiveBuffer), std::end(ReceiveBuffer), 0);
    std::fill(std::begin(SendBuffer), std::end(SendBuffer), 0);
    DeviceCount = 0;
    std::fill(std::begin(DeviceNameBuffer), std::end(DeviceNameBuffer), 0);
    DeviceString.clear();
    device_error_box() = {};
    ft_set_read_wait_hook({});
    // The backends come last, after the hook is cleared, and are moved in from the by-value
    // parameter.
    ft_set_backends(std::move(backends));
}

}  // namespace test_support
