/*
 * Lists the analysers the device layer reports, in its order, each with its serial and description
 * where reading them succeeds; a failed count gives an empty list.
 */
#include "listed_devices.h"

#include "device/d2xx_unit.h"

std::vector<ListedDevice> list_devices()
{
    std::vector<ListedDevice> devices;
    if (GetFTDeviceCount() != FT_OK)
        return devices;
    for (DWORD i = 0; i < DeviceCount; ++i) {
        ListedDevice device;
        if (GetFTDeviceSerialNo(static_cast<std::int32_t>(i)) == FT_OK) {
            device.serial_read = true;
            device.serial = DeviceString;
        }
        if (GetFTDeviceDescription(static_cast<std::int32_t>(i)) == FT_OK)
            device.description = DeviceString;
        devices.push_back(device);
    }
    return devices;
}
