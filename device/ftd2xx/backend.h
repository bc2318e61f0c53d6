#pragma once
// The interface behind the FT_* calls. A backend lists and opens devices of
// one kind; an open device is a Device. The FT_* layer numbers the devices of
// all backends in one index space (backends in list order) and gives every
// open Device a handle that is never reused, so a stale handle can never reach
// a backend.
#include "device/ftd2xx/ftd2xx.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace ftd2xx {

struct DeviceInfo {
    QByteArray serial;       // 8-bit texts as the device gives them
    QByteArray description;
};

enum class TextKind { Serial, Description };

// Handed to Device::read. The device sleeps while it has too few bytes (never
// longer than max_sleep at a time) and reports each sleep here.
class ReadWait {
public:
    static constexpr std::chrono::milliseconds max_sleep{25};
    static constexpr std::chrono::milliseconds hook_interval{20};

    explicit ReadWait(FT_HANDLE handle) : handle_(handle) {}
    // After sleeping `slept` with `bytes_so_far` of the request read: false
    // when the read must stop (the hook said so or the handle was closed
    // meanwhile); the device then returns FT_IO_ERROR at once, touching
    // nothing of its own state.
    bool keep_waiting(std::chrono::nanoseconds slept, std::uint32_t bytes_so_far);

private:
    FT_HANDLE handle_;
    std::chrono::nanoseconds since_hook_{0};
};

// One open device. Its destructor releases it if close() was not called.
// A device must keep alive everything it uses (libraries, contexts, clocks),
// since a read in progress holds it while the backend list may be replaced.
class Device {
public:
    virtual ~Device() = default;
    virtual FT_STATUS close() = 0;
    virtual FT_STATUS purge(DWORD mask) = 0;
    virtual FT_STATUS set_baud_rate(DWORD baud_rate) = 0;
    virtual FT_STATUS set_data_characteristics(UCHAR word_length, UCHAR stop_bits, UCHAR parity) = 0;
    virtual FT_STATUS write(const std::uint8_t* buffer, DWORD n, DWORD& written) = 0;
    // Reads until n bytes are in buffer; `read` counts them also on failure.
    virtual FT_STATUS read(std::uint8_t* buffer, DWORD n, DWORD& read, ReadWait& wait) = 0;
    // Bytes at the start of the reads after a write that may be from before
    // it (FT_GetLeadBound); 0 for a device that always knows the boundary.
    virtual DWORD lead_bound() const { return 0; }
    // True once the device is known to be gone (FT_CheckPresence).
    virtual bool unplugged() const { return false; }
};

class Backend {
public:
    virtual ~Backend() = default;
    // Enumerates the devices anew and tells how many there are.
    virtual FT_STATUS count(DWORD& devices) = 0;
    // A text of device `index` (0-based) as numbered by the last count().
    virtual FT_STATUS text(DWORD index, TextKind kind, QByteArray& text) = 0;
    // FT_DEVICE_NOT_FOUND when this backend has no device with that serial
    // number, so the next backend is asked.
    virtual FT_STATUS open(const QByteArray& serial, std::shared_ptr<Device>& device) = 0;
    // The reason of this backend's last failed open, for the user (German).
    virtual QString last_open_failure_hint() const { return {}; }
};

using BackendList = std::vector<std::shared_ptr<Backend>>;

// The backend for real hardware: libftdi1; FTDI's libftd2xx.so when the
// environment holds ZELVORANT_FTD2XX=1 and it loads.
std::shared_ptr<Backend> real_backend();

}  // namespace ftd2xx

// Replaces the backends. Every handle open so far becomes invalid (its device
// is released) and the device list is forgotten until the next count.
void ft_set_backends(ftd2xx::BackendList backends);
// The backends in use; on first use: real_backend() alone.
const ftd2xx::BackendList& ft_backends();
