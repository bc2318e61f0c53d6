#include "device/ftd2xx/libftdi_backend.h"

#include "device/ftd2xx/bridge_products.h"
#include "device/ftd2xx/bulk_reception.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <climits>

namespace ftd2xx {
namespace {

// Reception settings for the analyser's line, 3,000,000 baud 8O1: 272,727
// bytes/s. An FT232R's receive FIFO (256 bytes) fills in under 1 ms, and the
// chip answers every IN token with a full packet as soon as it holds one; so
// what keeps the FIFO from overflowing is that a transfer is always waiting,
// not the latency timer.
// - Transfers of 4 KiB fill in about 15 ms: about 70 completions a second,
//   which keeps the reception thread asleep nearly all the time, while the
//   last bytes of a capture wait at most that long.
// - 32 of them in flight give the thread almost half a second before the
//   chip could find none waiting.
// - The latency timer only sets how long fewer than a packet's worth of
//   bytes wait (at an edge after arming, at the end of a stream): 2 ms keeps
//   that short, at the cost of 500 two-byte status packets a second while
//   the analyser is silent.
constexpr unsigned char latency_timer_ms = 2;
constexpr std::size_t transfer_bytes = 4096;
constexpr int transfers_in_flight = 32;
// Two 4 KiB transfers fill in about 30 ms at the line's rate.
constexpr std::chrono::milliseconds open_settle_limit{200};

const char* const no_access_hint
    = "Kein Zugriff auf das USB-Gerät: Die udev-Regel von Zelvorant ist nicht installiert. "
      "Installieren mit:\n"
      "sudo cp packaging/udev/60-zelvorant.rules /etc/udev/rules.d/\n"
      "sudo udevadm control --reload-rules && sudo udevadm trigger\n"
      "(das Paket von Zelvorant installiert die Regel selbst)";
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

// The offered FTDI bridges on the bus, enumerated through the context's
// libusb session.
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
            if (libusb_get_device_descriptor(all[i], &descriptor) != 0 || descriptor.idVendor != ftdi_vendor_id)
                continue;
            if (const BridgeProduct* product = find_bridge_product(descriptor.idProduct))
                bridges_.push_back({all[i], product});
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
        const BridgeProduct* product;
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

// A bridge with several interfaces is listed once per interface, named as
// FTDI's own library names them: description + " A", serial + "A", ...
DeviceInfo interface_entry(const DeviceInfo& bridge, const BridgeProduct& product, int interface)
{
    if (product.interfaces == 1)
        return bridge;
    const char letter = static_cast<char>('A' + interface);
    return {bridge.serial + letter, bridge.description + ' ' + letter};
}

BulkReception::Settings reception_settings(const ftdi_context& context, std::size_t queue_capacity)
{
    BulkReception::Settings settings;
    // libftdi names endpoints from the chip's side: its out_ep is the host's bulk IN.
    settings.endpoint = context.out_ep;
    settings.max_packet_size = static_cast<int>(context.max_packet_size);
    // Whole packets: a high-speed bridge's are 512 bytes, a full-speed one's 64.
    settings.transfer_size = std::max<std::size_t>(transfer_bytes / context.max_packet_size, 1) * context.max_packet_size;
    settings.transfers_in_flight = transfers_in_flight;
    settings.queue_capacity = queue_capacity;
    // A high-speed bridge's receive FIFO holds 4 KiB, a full-speed one's 256 bytes.
    settings.lead_bound = settings.transfer_size + (context.max_packet_size >= 512 ? 4096 : 256);
    return settings;
}

FT_STATUS status_for(BulkReception::Fault fault)
{
    switch (fault) {
    case BulkReception::Fault::None:
        return FT_OK;
    case BulkReception::Fault::Unplugged:
        return FT_DEVICE_NOT_FOUND;
    case BulkReception::Fault::TransferFailed:
        return FT_IO_ERROR;
    case BulkReception::Fault::Overrun:
    case BulkReception::Fault::QueueFull:
        return FT_DATA_LOST;
    case BulkReception::Fault::Parity:
        return FT_PARITY_ERROR;
    case BulkReception::Fault::Framing:
        return FT_FRAMING_ERROR;
    case BulkReception::Fault::Break:
        return FT_BREAK_DETECTED;
    }
    return FT_IO_ERROR;
}

class LibftdiDevice final : public Device {
public:
    explicit LibftdiDevice(Context context) : context_(std::move(context)) {}
    ~LibftdiDevice() override { close(); }

    bool start_reception(std::size_t queue_capacity)
    {
        reception_ = std::make_unique<BulkReception>(context_->usb_ctx, context_->usb_dev,
                                                     reception_settings(*context_, queue_capacity));
        // Until now nobody read the chip: its FIFO holds old bytes and has
        // overflowed. Once two transfers wait for it, it is emptied, and what
        // those two bring is dropped; the others go out after them. The open
        // returns only when those two are back, so nothing sent after it
        // (a trigger command's burst) can land in a dropped transfer.
        if (!reception_->start(2))
            return false;
        ftdi_tciflush(context_.get());
        reception_->discard_transfers_in_flight(open_settle_limit);
        return true;
    }

    FT_STATUS close() override
    {
        if (!open_)
            return FT_INVALID_HANDLE;
        open_ = false;
        reception_.reset();
        // Releasing the interface gives it back to the kernel's serial driver.
        return ftdi_usb_close(context_.get()) < 0 ? FT_IO_ERROR : FT_OK;
    }

    // A read in progress holds the device while the window may close it; after
    // that every call answers as for a closed handle.
    FT_STATUS purge(DWORD mask) override
    {
        if (!open_)
            return FT_INVALID_HANDLE;
        // The receive purge drops what was received and leaves the chip's FIFO
        // alone: its bytes and those of the transfer being filled are on their
        // way and join the bytes after them without a gap. Emptying the FIFO
        // too would cut a hole between the bytes already on their way and the
        // next ones.
        if (mask & FT_PURGE_RX)
            reception_->clear();
        if ((mask & FT_PURGE_TX) && ftdi_tcoflush(context_.get()) < 0)
            return FT_IO_ERROR;
        return FT_OK;
    }

    FT_STATUS set_baud_rate(DWORD baud_rate) override
    {
        if (!open_)
            return FT_INVALID_HANDLE;
        if (baud_rate > INT_MAX)
            return FT_INVALID_PARAMETER;
        const int rc = ftdi_set_baudrate(context_.get(), static_cast<int>(baud_rate));
        if (rc == -1)
            return FT_INVALID_PARAMETER;  // no divisor reaches that rate
        return rc < 0 ? FT_IO_ERROR : FT_OK;
    }

    FT_STATUS set_data_characteristics(UCHAR word_length, UCHAR stop_bits, UCHAR parity) override
    {
        if (!open_)
            return FT_INVALID_HANDLE;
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
        if (!open_)
            return FT_INVALID_HANDLE;
        // The only bytes the program sends arm the analyser, which then stays
        // silent until its edge: what came before that silence is from
        // before the command and never reaches a read.
        reception_->await_silence();
        while (written < n) {
            const int chunk = static_cast<int>(std::min<DWORD>(n - written, INT_MAX));
            const int rc = ftdi_write_data(context_.get(), buffer + written, chunk);
            if (rc < 0)
                return FT_IO_ERROR;
            written += static_cast<DWORD>(rc);
        }
        reception_->command_sent();
        return FT_OK;
    }

    FT_STATUS read(std::uint8_t* buffer, DWORD n, DWORD& read, ReadWait& wait) override
    {
        using namespace std::chrono;
        read = 0;
        for (;;) {
            if (!open_)
                return FT_INVALID_HANDLE;
            // Every good byte before a fault is handed out; the read fails
            // when it reaches the fault, never joining bytes across it.
            const BulkReception::Taken taken = reception_->take(buffer + read, n - read);
            read += static_cast<DWORD>(taken.count);
            if (read == n)
                return FT_OK;
            if (taken.fault != BulkReception::Fault::None)
                return status_for(taken.fault);
            // The hook runs by elapsed time, whether or not bytes trickle in.
            const auto start = steady_clock::now();
            reception_->wait_for(n - read, ReadWait::max_sleep);
            if (!wait.keep_waiting(steady_clock::now() - start, read))
                return FT_IO_ERROR;
        }
    }

    bool unplugged() const override { return open_ && reception_->unplugged(); }

    DWORD lead_bound() const override { return open_ ? static_cast<DWORD>(reception_->lead_bound()) : 0; }

private:
    Context context_;
    std::unique_ptr<BulkReception> reception_;
    bool open_ = true;
};

class LibftdiBackend final : public Backend {
public:
    explicit LibftdiBackend(std::size_t receive_queue_bytes) : receive_queue_bytes_(receive_queue_bytes) {}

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
            for (int interface = 0; interface < bridge.product->interfaces; ++interface) {
                if (interface_entry(strings.info, *bridge.product, interface).serial == serial)
                    return open_interface(std::move(context), bridge.device, interface, device);
            }
        }
        // The wanted bridge may be one whose serial number could not be read.
        hint_ = hint_for_libusb_error(unreadable_error);
        return FT_DEVICE_NOT_FOUND;
    }

    QString last_open_failure_hint() const override { return hint_; }

private:
    FT_STATUS open_interface(Context context, libusb_device* usb_device, int interface,
                             std::shared_ptr<Device>& device)
    {
        ftdi_set_interface(context.get(), static_cast<ftdi_interface>(INTERFACE_A + interface));
        // The kernel's serial driver gets the interface back when it is released.
        context->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
        const int rc = ftdi_usb_open_dev(context.get(), usb_device);
        if (rc < 0) {
            hint_ = open_failure_hint(rc, usb_device);
            return FT_DEVICE_NOT_OPENED;
        }
        ftdi_set_latency_timer(context.get(), latency_timer_ms);
        auto opened = std::make_shared<LibftdiDevice>(std::move(context));
        if (!opened->start_reception(receive_queue_bytes_)) {
            opened->close();
            return FT_DEVICE_NOT_OPENED;
        }
        device = std::move(opened);
        return FT_OK;
    }

    static FT_STATUS enumerate(std::vector<DeviceInfo>& devices)
    {
        Context context(ftdi_new());
        if (!context)
            return FT_INSUFFICIENT_RESOURCES;
        Bridges bus(context.get());
        if (bus.failed())
            return FT_IO_ERROR;
        for (const auto& bridge : bus.bridges()) {
            const Strings strings = read_strings(context.get(), bridge.device);
            if (!strings.readable) {
                // Listed all the same, so the user sees that a bridge is there;
                // opening it tells why it cannot be used.
                DeviceInfo unreadable;
                unreadable.description = QStringLiteral("USB-Gerät 0403:%1 ohne Zugriff")
                                             .arg(bridge.product->product_id, 4, 16, QChar('0'))
                                             .toLatin1();
                devices.push_back(std::move(unreadable));
                continue;
            }
            for (int interface = 0; interface < bridge.product->interfaces; ++interface)
                devices.push_back(interface_entry(strings.info, *bridge.product, interface));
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

    std::size_t receive_queue_bytes_;
    std::vector<DeviceInfo> listed_;
    QString hint_;
};

}  // namespace

std::shared_ptr<Backend> make_libftdi_backend(std::size_t receive_queue_bytes)
{
    return std::make_shared<LibftdiBackend>(receive_queue_bytes);
}

}  // namespace ftd2xx
