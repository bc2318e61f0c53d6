/*
 * Implements the D2XX layer. Each exported function passes the layer's globals to one FT_* driver
 * call and stores any text or count it returns back into the globals. Most of them route a nonzero
 * status through reported to ReportFTError, which builds the message and hands it to the installed
 * error box. List and open calls share DeviceNameBuffer, so its contents last only until the next
 * list or open. Reads and writes keep their status in LastIoStatus and return the byte count
 * instead.
 */
#include "device/d2xx_unit.h"


#include <algorithm>
#include <cstring>

FT_HANDLE DeviceHandle = nullptr;
bool ErrorReportEnabled = true;
FT_STATUS LastIoStatus = 0;
DWORD LineBaudRate = 0;
std::uint8_t LineDataBits = 0;
std::uint8_t LineStopBits = 0;
std::uint8_t LineParity = 0;
std::uint8_t ReceiveBuffer[device_buffer_size] = {};
std::uint8_t SendBuffer[device_buffer_size] = {};
DWORD DeviceCount = 0;
char DeviceNameBuffer[device_name_buffer_size] = {};
QByteArray DeviceString;

namespace {

// The last position of the 50-byte name buffer, kept for the terminating NUL.
constexpr int text_limit = device_name_buffer_size - 1;

// The index travels in the place of the pointer argument.
void* index_argument(std::int32_t index)
{
    // Going through DWORD first makes a negative index wrap rather than sign-extend: -1 becomes
    // 0xFFFFFFFF.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(static_cast<DWORD>(index)));
}

// Position 49 is zeroed first, so the text ends inside the buffer.
void take_device_string()
{
    DeviceNameBuffer[text_limit] = 0;
    DeviceString = QByteArray(DeviceNameBuffer);
}

void put_serial(const QByteArray& serial)
{
    DeviceNameBuffer[0] = 0;
    // A longer serial is cut: for 60 bytes, 49 are copied and the NUL lands at index 49.
    const auto length = static_cast<std::size_t>(std::min<qsizetype>(serial.size(), text_limit));
    std::memcpy(DeviceNameBuffer, serial.constData(), length);
    DeviceNameBuffer[length] = 0;
}

DWORD buffer_count(std::int32_t n)
{
    // A negative n gives 0 bytes, and n above 32768 is held at 32768, so the driver is never given
    // a count past the end of SendBuffer or ReceiveBuffer.
    return static_cast<DWORD>(std::clamp(n, 0, device_buffer_size));
}

FT_STATUS reported(const char* label, FT_STATUS status)
{
    // Only failures are reported; the status is returned unchanged either way.
    if (status != FT_OK)
        ReportFTError(QString::fromLatin1(label), status);
    return status;
}

FT_STATUS list_text(std::int32_t index, DWORD kind, const char* label)
{
    const FT_STATUS status = FT_ListDevices(index_argument(index), DeviceNameBuffer, FT_LIST_BY_INDEX | kind);
    // On failure DeviceString keeps the text of the last list call that succeeded.
    if (status == FT_OK)
        take_device_string();
    return reported(label, status);
}

}  // namespace

FT_STATUS GetFTDeviceCount()
{
    // The driver writes the count straight into DeviceCount; no name text is involved.
    return reported("GetFTDeviceCount", FT_ListDevices(&DeviceCount, nullptr, FT_LIST_NUMBER_ONLY));
}

FT_STATUS GetFTDeviceSerialNo(std::int32_t index)
{
    return list_text(index, FT_OPEN_BY_SERIAL_NUMBER, "GetFTDeviceSerialNo");
}

FT_STATUS GetFTDeviceDescription(std::int32_t index)
{
    return list_text(index, FT_OPEN_BY_DESCRIPTION, "GetFTDeviceDescription");
}

FT_STATUS Open_USB_Device_By_Serial_Number(const QByteArray& serial)
{
    put_serial(serial);
    // On success the driver writes the new handle into DeviceHandle, replacing the earlier value.
    return reported("Open_USB_Device_By_Serial_Number",
                    FT_OpenEx(DeviceNameBuffer, FT_OPEN_BY_SERIAL_NUMBER, &DeviceHandle));
}

FT_STATUS Open_USB_Device_By_Serial_Number(const QString& serial)
{
    // Characters outside Latin-1 become '?' before the serial reaches the driver.
    return Open_USB_Device_By_Serial_Number(serial.toLatin1());
}

FT_STATUS Open_USB_Device_By_Serial_Number(const char* serial)
{
    return Open_USB_Device_By_Serial_Number(QByteArray(serial));
}

// kept on purpose: DeviceHandle keeps the closed handle; the driver answers
// every later call on it with a status, and nothing checks for an open device.
FT_STATUS CloseFTDevice()
{
    return reported("FT_Close", FT_Close(DeviceHandle));
}

FT_STATUS PurgeFTDeviceTx()
{
    return reported("FT_Purge TX", FT_Purge(DeviceHandle, FT_PURGE_TX));
}

FT_STATUS PurgeFTDeviceRx()
{
    return reported("FT_Purge RX", FT_Purge(DeviceHandle, FT_PURGE_RX));
}

FT_STATUS SetFTDeviceBaudRate()
{
    return reported("FT_SetBaudRate", FT_SetBaudRate(DeviceHandle, LineBaudRate));
}

FT_STATUS SetFTDeviceDataCharacteristics()
{
    return reported("FT_SetDataCharacteristics",
                    FT_SetDataCharacteristics(DeviceHandle, LineDataBits, LineStopBits, LineParity));
}

std::uint32_t WriteFTDeviceBuffer(std::int32_t n)
{
    DWORD written = 0;
    LastIoStatus = FT_Write(DeviceHandle, SendBuffer, buffer_count(n), &written);
    // The count is returned instead of the status, so callers look at LastIoStatus to detect a
    // failure.
    reported("FT_Write", LastIoStatus);
    return written;
}

std::uint32_t ReadFTDeviceBuffer(std::int32_t n)
{
    DWORD read = 0;
    LastIoStatus = FT_Read(DeviceHandle, ReceiveBuffer, buffer_count(n), &read);
    reported("FT_Read", LastIoStatus);
    return read;
}

DWORD GetFTDeviceLeadBound()
{
    DWORD bytes = 0;
    // A failing call yields 0, the same value as a device that knows the boundary.
    if (FT_GetLeadBound(DeviceHandle, &bytes) != FT_OK)
        return 0;
    return bytes;
}

FT_STATUS CheckFTDevicePresence()
{
    // Not passed to reported, so an unplugged device raises no error box.
    return FT_CheckPresence(DeviceHandle);
}

void ReportFTError(const QString& label, FT_STATUS status)
{
    if (!ErrorReportEnabled || status == FT_OK)
        return;
    static const char* const suffixes[] = {
        " - Invalid Handle...",        " - Device Not Found....",     " - Device Not Opened...",
        " - General IO Error...",      " - Insufficient Resources...", " - Invalid Parameter ...",
    };
    QString text;
    // Statuses 1..6 pick suffixes from index 0: status 4 gives " - General IO Error...". For any
    // other nonzero status the text stays empty, but the box is still called with it.
    if (status >= 1 && status <= 6)
        text = label + QLatin1String(suffixes[status - 1]);
    if (device_error_box())
        device_error_box()(text);
}

std::function<void(const QString&)>& device_error_box()
{
    // A function-local static, created on first call, so every caller shares the one box the
    // window installs.
    static std::function<void(const QString&)> box;
    return box;
}
