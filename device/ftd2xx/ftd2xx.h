#pragma once
// The eight calls of the FTDI D2XX driver interface that the device link uses,
// declared here from the driver's published description (argument order, flag
// values, status codes). Behind them sits one device index space over several
// backends: libftdi1 for real hardware (FTDI's own libftd2xx.so instead when
// asked for), then the demo analyser when it is enabled.
//
// Everything is called from one thread. A handle that is 0 or already closed
// gives a nonzero status and has no other effect in every call.
#include <QString>
#include <cstdint>
#include <functional>

using DWORD = std::uint32_t;
using UCHAR = std::uint8_t;
using FT_STATUS = std::uint32_t;
using FT_HANDLE = void*;

// Statuses. Any value other than FT_OK is a failure; values above 6 may occur.
inline constexpr FT_STATUS FT_OK = 0;
inline constexpr FT_STATUS FT_INVALID_HANDLE = 1;
inline constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
inline constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
inline constexpr FT_STATUS FT_IO_ERROR = 4;
inline constexpr FT_STATUS FT_INSUFFICIENT_RESOURCES = 5;
inline constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
// This driver's own status, beyond the published ones: bytes from the device
// were lost (the bridge's receive FIFO overflowed, or the receive queue was
// full). Reads fail with it until the receive queue is purged.
inline constexpr FT_STATUS FT_DATA_LOST = 0x100;
// Also this driver's own: the bridge flagged a line error (odd parity wrong,
// a stop bit missing, the line held low) in the bytes that came next; they
// are corrupted. Reads fail with them, like FT_DATA_LOST.
inline constexpr FT_STATUS FT_PARITY_ERROR = 0x101;
inline constexpr FT_STATUS FT_FRAMING_ERROR = 0x102;
inline constexpr FT_STATUS FT_BREAK_DETECTED = 0x103;

// Flags of FT_ListDevices and FT_OpenEx.
inline constexpr DWORD FT_OPEN_BY_SERIAL_NUMBER = 1;
inline constexpr DWORD FT_OPEN_BY_DESCRIPTION = 2;
inline constexpr DWORD FT_LIST_NUMBER_ONLY = 0x80000000;
inline constexpr DWORD FT_LIST_BY_INDEX = 0x40000000;

// Purge masks.
inline constexpr DWORD FT_PURGE_RX = 1;
inline constexpr DWORD FT_PURGE_TX = 2;

// Line codes of FT_SetDataCharacteristics.
inline constexpr UCHAR FT_BITS_8 = 8;
inline constexpr UCHAR FT_STOP_BITS_1 = 0;
inline constexpr UCHAR FT_PARITY_ODD = 1;

// Texts written by FT_ListDevices take at most this many bytes, terminating
// zero included: longer serial numbers and descriptions are cut to 49 bytes.
inline constexpr DWORD FT_TEXT_CAPACITY = 50;

// FT_LIST_NUMBER_ONLY: arg1 is a DWORD* that receives the number of devices,
// arg2 is null. FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER (or ..._DESCRIPTION):
// arg1 is the 0-based index itself, passed in the pointer's place; arg2 is a
// buffer of FT_TEXT_CAPACITY bytes that receives the text, zero-terminated.
// Numbering and order are those of the last FT_LIST_NUMBER_ONLY call.
FT_STATUS FT_ListDevices(void* arg1, void* arg2, DWORD flags);
// flags FT_OPEN_BY_SERIAL_NUMBER: arg is the zero-terminated serial number.
// On success *handle is the new handle; on failure *handle is left unchanged.
FT_STATUS FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* handle);
FT_STATUS FT_Close(FT_HANDLE handle);
FT_STATUS FT_Purge(FT_HANDLE handle, DWORD mask);
FT_STATUS FT_SetBaudRate(FT_HANDLE handle, DWORD baud_rate);
FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, UCHAR word_length, UCHAR stop_bits, UCHAR parity);
// Returns once all n bytes have left the transmit queue.
FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD n, DWORD* written);
// Returns once n bytes stand at the start of buffer (nothing is written past
// them), or early with a failure status and the bytes so far in *read:
// FT_IO_ERROR when the read-wait hook asked to stop or the device failed,
// FT_DEVICE_NOT_FOUND when it was unplugged, FT_DATA_LOST when bytes were lost,
// a line error status when they came corrupted. The bytes before a loss or an
// error are read; the read fails where it reaches it.
// A write is taken as arming the analyser, which falls silent until its
// event: what was received before that silence is not read.
FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD n, DWORD* read);
// This driver's own call. After a write, the analyser's silence shows where
// the bytes from before the write end; when the analyser sent again before
// its silence showed, *bytes tells how many bytes at the start of the reads
// may still be from before the write (0 otherwise).
FT_STATUS FT_GetLeadBound(FT_HANDLE handle, DWORD* bytes);
// This driver's own call: FT_DEVICE_NOT_FOUND once the open device is known
// to be unplugged, FT_OK otherwise.
FT_STATUS FT_CheckPresence(FT_HANDLE handle);

// Called about every 20 to 50 ms while a read waits for bytes, with the bytes
// read so far; the reading thread sleeps in between. Returning false ends the
// read with FT_IO_ERROR. An empty function removes the hook.
void ft_set_read_wait_hook(std::function<bool(std::uint32_t bytes_so_far)> hook);

// Why the last FT_OpenEx failed, in a short German sentence for the user, when
// the backend knows a reason worth telling (no permission, device busy);
// empty after a successful open or when there is nothing to add.
QString ft_last_open_failure_hint();
