#include "device/ftd2xx/libftdi_backend.h"

#include <ftdi.h>
#include <libusb.h>

#include <climits>
#include <thread>

namespace ftd2xx {
namespace {

constexpr int ftdi_vendor_id = 0x0403;

const char* const no_access_hint
    = "Kein Zugriff auf das USB-Gerät: die udev-Regel von Zelvorant ist nicht installiert.";
const char* const busy_hint = "Das USB-Gerät ist bereits geöffnet oder wird von einem anderen Programm benutzt.";

QString hint_for_libusb_error(int error)
{
    switch (error) {
    case LIBUSB_ERROR_ACCESS:
        return QString::fromUtf8(no_access_hint);
    case LIBUSB_ERROR_BUSY:
        return QString::fromUtf8(busy_hint);
    default:
        return {};
    }
}

// libftdi only says that libusb_open failed; libusb itself says why.
int libusb_open_error(libusb_device* device)
{
    libusb_device_handle* handle = nullptr;
    const int error = libusb_open(device, &handle);
    if (error == 0)
        libusb_close(handle);
    return error;
}

struct ContextDeleter {
    void operator()(ftdi_context* context) const { ftdi_free(context); }
};
using Context = std::unique_ptr<ftdi_context, ContextDeleter>;

// The FTDI devices on the bus, enumerated through the context's libusb session.
class Bridges {
public:
    explicit Bridges(ftdi_context* context)
    {
        libusb_device** all = nullptr;
        const ssize_t count = libusb_get_device_list(context->usb_ctx, &all);
        if (count < 0) {
            failed_ = true;
            return;
        }
        all_ = all;
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(all[i], &descriptor) == 0 && descriptor.idVendor == ftdi_vendor_id)
                bridges_.push_back({all[i], descriptor.idProduct});
        }
    }
    ~Bridges()
    {
        if (all_)
            libusb_free_device_list(all_, 1);
    }
    Bridges(const Bridges&) = delete;
    Bridges& operator=(const Bridges&) = delete;

    struct Bridge {
        libusb_device* device;
        std::uint16_t product;
    };
    bool failed() const { return failed_; }
    const std::vector<Bridge>& bridges() const { return bridges_; }

private:
    libusb_device** all_ = nullptr;
    bool failed_ = false;
    std::vector<Bridge> bridges_;
};

struct Strings {
    bool readable = false;
    int open_error = 0;  // libusb's reason when the device could not be opened
    DeviceInfo info;
};

Strings read_strings(ftdi_context* context, libusb_device* device)
{
    char description[128] = {};
    char serial[128] = {};
    Strings result;
    const int rc = ftdi_usb_get_strings(context, device, nullptr, 0, description, sizeof description, serial,
                                        sizeof serial);
    if (rc == -4) {
        result.open_error = libusb_open_error(device);
        return result;
    }
    // -9: the bridge has no serial number string; it is listed with an empty one.
    if (rc != 0 && rc != -9)
        return result;
    result.readable = true;
    result.info.description = QByteArray(description);
    result.info.serial = rc == 0 ? QByteArray(serial) : QByteArray();
    return result;
}

class LibftdiDevice final : public Device {
public:
    explicit LibftdiDevice(Context context) : context_(std::move(context)) {}
    ~LibftdiDevice() override { close(); }

    FT_STATUS close() override
    {
        if (!open_)
            return FT_INVALID_HANDLE;
        open_ = false;
        return ftdi_usb_close(context_.get()) < 0 ? FT_IO_ERROR : FT_OK;
    }

    FT_STATUS purge(DWORD mask) override
    {
        if ((mask & FT_PURGE_RX) && ftdi_tciflush(context_.get()) < 0)
            return FT_IO_ERROR;
        if ((mask & FT_PURGE_TX) && ftdi_tcoflush(context_.get()) < 0)
            return FT_IO_ERROR;
        return FT_OK;
    }

    FT_STATUS set_baud_rate(DWORD baud_rate) override
    {
        if (baud_rate > INT_MAX)
            return FT_INVALID_PARAMETER;
        const int rc = ftdi_set_baudrate(context_.get(), static_cast<int>(baud_rate));
        if (rc == -1)
            return FT_INVALID_PARAMETER;  // no divisor reaches that rate
        return rc < 0 ? FT_IO_ERROR : FT_OK;
    }

    FT_STATUS set_data_characteristics(UCHAR word_length, UCHAR stop_bits, UCHAR parity) override
    {
        // The driver's codes and libftdi's enumerations have the same numbers.
        if ((word_length != 7 && word_length != 8) || stop_bits > 2 || parity > 4)
            return FT_INVALID_PARAMETER;
        const int rc = ftdi_set_line_property(context_.get(), static_cast<ftdi_bits_type>(word_length),
                                              static_cast<ftdi_stopbits_type>(stop_bits),
                                              static_cast<ftdi_parity_type>(parity));
        return rc < 0 ? FT_IO_ERROR : FT_OK;
    }

    FT_STATUS write(const std::uint8_t* buffer, DWORD n, DWORD& written) override
    {
        written = 0;
        while (written < n) {
            const int chunk = static_cast<int>(std::min<DWORD>(n - written, INT_MAX));
            const int rc = ftdi_write_data(context_.get(), buffer + written, chunk);
            if (rc < 0)
                return FT_IO_ERROR;
            written += static_cast<DWORD>(rc);
        }
        return FT_OK;
    }

    FT_STATUS read(std::uint8_t* buffer, DWORD n, DWORD& read, ReadWait& wait) override
    {
        using namespace std::chrono;
        read = 0;
        while (read < n) {
            // With nothing to deliver the bridge answers after its latency
            // timer (16 ms), so an empty answer means the thread has waited.
            const auto start = steady_clock::now();
            const int chunk = static_cast<int>(std::min<DWORD>(n - read, INT_MAX));
            const int rc = ftdi_read_data(context_.get(), buffer + read, chunk);
            if (rc < 0)
                return FT_IO_ERROR;
            read += static_cast<DWORD>(rc);
            if (rc > 0 || read == n)
                continue;
            auto waited = steady_clock::now() - start;
            if (waited < milliseconds(1)) {
                // Never spin, but never sleep long enough to overrun the
                // bridge's small receive buffer either.
                std::this_thread::sleep_for(microseconds(200));
                waited = steady_clock::now() - start;
            }
            if (!wait.keep_waiting(waited, read))
                return FT_IO_ERROR;
        }
        return FT_OK;
    }

private:
    Context context_;
    bool open_ = true;
};

class LibftdiBackend final : public Backend {
public:
    FT_STATUS count(DWORD& devices) override
    {
        listed_.clear();
        const FT_STATUS status = enumerate(listed_);
        devices = static_cast<DWORD>(listed_.size());
        return status;
    }

    FT_STATUS text(DWORD index, TextKind kind, QByteArray& text) override
    {
        if (index >= listed_.size())
            return FT_DEVICE_NOT_FOUND;
        text = kind == TextKind::Serial ? listed_[index].serial : listed_[index].description;
        return FT_OK;
    }

    FT_STATUS open(const QByteArray& serial, std::shared_ptr<Device>& device) override
    {
        hint_.clear();
        Context context(ftdi_new());
        if (!context)
            return FT_INSUFFICIENT_RESOURCES;
        Bridges bus(context.get());
        if (bus.failed())
            return FT_DEVICE_NOT_FOUND;
        int unreadable_error = 0;
        for (const auto& bridge : bus.bridges()) {
            const Strings strings = read_strings(context.get(), bridge.device);
            if (!strings.readable) {
                if (strings.open_error != 0)
                    unreadable_error = strings.open_error;
                continue;
            }
            if (strings.info.serial != serial)
                continue;
            const int rc = ftdi_usb_open_dev(context.get(), bridge.device);
            if (rc < 0) {
                hint_ = open_failure_hint(rc, bridge.device);
                return FT_DEVICE_NOT_OPENED;
            }
            device = std::make_shared<LibftdiDevice>(std::move(context));
            return FT_OK;
        }
        // The wanted bridge may be one whose serial number could not be read.
        hint_ = hint_for_libusb_error(unreadable_error);
        return FT_DEVICE_NOT_FOUND;
    }

    QString last_open_failure_hint() const override { return hint_; }

private:
    static FT_STATUS enumerate(std::vector<DeviceInfo>& devices)
    {
        Context context(ftdi_new());
        if (!context)
            return FT_INSUFFICIENT_RESOURCES;
        Bridges bus(context.get());
        if (bus.failed())
            return FT_IO_ERROR;
        for (const auto& bridge : bus.bridges()) {
            Strings strings = read_strings(context.get(), bridge.device);
            if (strings.readable) {
                devices.push_back(std::move(strings.info));
                continue;
            }
            // Listed all the same, so the user sees that a bridge is there;
            // opening it tells why it cannot be used.
            DeviceInfo unreadable;
            unreadable.description
                = QStringLiteral("USB-Gerät 0403:%1 ohne Zugriff").arg(bridge.product, 4, 16, QChar('0')).toLatin1();
            devices.push_back(std::move(unreadable));
        }
        return FT_OK;
    }

    static QString open_failure_hint(int rc, libusb_device* device)
    {
        switch (rc) {
        case -4:  // libusb_open failed
            return hint_for_libusb_error(libusb_open_error(device));
        case -5:  // claiming the interface failed
            return QString::fromUtf8(busy_hint);
        case -8:  // the kernel driver could not be detached for lack of permission
            return QString::fromUtf8(no_access_hint);
        default:
            return {};
        }
    }

    std::vector<DeviceInfo> listed_;
    QString hint_;
};

}  // namespace

std::shared_ptr<Backend> make_libftdi_backend()
{
    return std::make_shared<LibftdiBackend>();
}

}  // namespace ftd2xx
