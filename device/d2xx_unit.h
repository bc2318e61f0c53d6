#pragma once
// D2XXUnit: the program's only path to the analyser. Plain functions over the
// globals below; each makes exactly one driver call, returns the driver's
// status (the two data operations return the byte count instead) and hands a
// failure to ReportFTError. Callers set inputs in the globals first and read
// results from them afterwards. Nothing here checks whether a device is open:
// the driver answers a missing or closed handle with a nonzero status.
#include "device/ftd2xx/ftd2xx.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

inline constexpr int device_buffer_size = 32768;
inline constexpr int device_name_buffer_size = 50;

// The layer's globals: callers set inputs here before a call and read
// results here after it.
extern FT_HANDLE DeviceHandle;         // the one open device; written only by the open, a close leaves it
extern bool ErrorReportEnabled;        // error boxes on; true at start, off from the first show
extern FT_STATUS LastIoStatus;         // status of the last write or read
extern DWORD LineBaudRate;             // applied by SetFTDeviceBaudRate (3,000,000)
extern std::uint8_t LineDataBits;      // applied by SetFTDeviceDataCharacteristics (8)
extern std::uint8_t LineStopBits;      // ... (0: one stop bit)
extern std::uint8_t LineParity;        // ... (1: odd)
extern std::uint8_t ReceiveBuffer[device_buffer_size];  // every read lands at its start
extern std::uint8_t SendBuffer[device_buffer_size];     // every write sends its first n bytes
extern DWORD DeviceCount;              // devices found by the last GetFTDeviceCount
// Serial number or description exchanged with the driver, NUL-terminated.
extern char DeviceNameBuffer[device_name_buffer_size];
// Text of the last list operation that succeeded: 8-bit (Latin-1) bytes.
extern QByteArray DeviceString;

FT_STATUS GetFTDeviceCount();
FT_STATUS GetFTDeviceSerialNo(std::int32_t index);
FT_STATUS GetFTDeviceDescription(std::int32_t index);
// The serial number goes to the driver cut to 49 bytes.
FT_STATUS Open_USB_Device_By_Serial_Number(const QByteArray& serial);
FT_STATUS Open_USB_Device_By_Serial_Number(const QString& serial);  // as Latin-1
FT_STATUS Open_USB_Device_By_Serial_Number(const char* serial);
FT_STATUS CloseFTDevice();
FT_STATUS PurgeFTDeviceTx();
FT_STATUS PurgeFTDeviceRx();
FT_STATUS SetFTDeviceBaudRate();
FT_STATUS SetFTDeviceDataCharacteristics();
// n is held within 0..32768, the size of the buffers.
std::uint32_t WriteFTDeviceBuffer(std::int32_t n);
std::uint32_t ReadFTDeviceBuffer(std::int32_t n);
// How many bytes at the start of the reads after the trigger command may be
// from before it (0 when the analyser's silence showed where they end, and
// when no device is open). Reports nothing.
DWORD GetFTDeviceLeadBound();
// FT_DEVICE_NOT_FOUND once the open device was unplugged; FT_OK while it is
// there; FT_INVALID_HANDLE when none is open. Reports nothing.
FT_STATUS CheckFTDevicePresence();

// With the switch on and a nonzero status: the text (the label and the
// status's suffix for 1..6, empty for any other status) goes to the error box.
void ReportFTError(const QString& label, FT_STATUS status);
// Shows the report: a modal box "Fehler" with a stop icon and one OK, which
// the window installs. Without one, reports go nowhere.
std::function<void(const QString& text)>& device_error_box();
