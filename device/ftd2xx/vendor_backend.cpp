/*
 * Loads FTDI's D2XX shared library at run time and adapts it to the Backend and Device interfaces.
 * load resolves eight required entry points and one optional one into a VendorLibrary, and gives
 * nothing back if any required one is missing. VendorBackend lists devices and opens them by
 * serial number through those pointers. Each VendorDevice it opens holds a shared pointer to the
 * same VendorLibrary, so the module stays loaded while the backend or any device is alive. Device
 * calls pass straight to the library with the device's handle.
 */
#include "device/ftd2xx/vendor_backend.h"

#include <dlfcn.h>

#include <chrono>

namespace ftd2xx {
namespace {

// The library's entry points, with the same argument lists as ours.
struct VendorLibrary {
    // The dlopen handle; null when loading failed, and closed by the destructor.
    void* module = nullptr;
    FT_STATUS (*list_devices)(void*, void*, DWORD) = nullptr;
    FT_STATUS (*open_ex)(void*, DWORD, FT_HANDLE*) = nullptr;
    FT_STATUS (*close)(FT_HANDLE) = nullptr;
    FT_STATUS (*purge)(FT_HANDLE, DWORD) = nullptr;
    FT_STATUS (*set_baud_rate)(FT_HANDLE, DWORD) = nullptr;
    FT_STATUS (*set_data_characteristics)(FT_HANDLE, UCHAR, UCHAR, UCHAR) = nullptr;
    FT_STATUS (*write)(FT_HANDLE, void*, DWORD, DWORD*) = nullptr;
    FT_STATUS (*read)(FT_HANDLE, void*, DWORD, DWORD*) = nullptr;
    // Optional: with it a read returns every few milliseconds, so the read-wait
    // hook can run; without it a read blocks until complete.
    FT_STATUS (*set_timeouts)(FT_HANDLE, DWORD, DWORD) = nullptr;

    // Runs only when the last backend or device sharing this library lets go of it, so the module
    // is not unloaded under an open handle.
    ~VendorLibrary()
    {
        if (module)
            dlclose(module);
    }
};

template <typename Fn>
bool resolve(void* module, const char* name, Fn& fn)
{
    // dlsym returns void*, so the cast gives the typed entry point; the result only says whether
    // the name was found.
    fn = reinterpret_cast<Fn>(dlsym(module, name));
    return fn != nullptr;
}

std::shared_ptr<VendorLibrary> load(const char* name)
{
    auto lib = std::make_shared<VendorLibrary>();
    // RTLD_NOW resolves the library's own dependencies at load time, so a broken install fails
    // here and not on a later call; RTLD_LOCAL keeps its symbols out of the global namespace.
    lib->module = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!lib->module)
        return nullptr;
    void* m = lib->module;
    // The && chain stops at the first missing name; returning null then drops lib, and its
    // destructor closes the module.
    const bool complete = resolve(m, "FT_ListDevices", lib->list_devices) && resolve(m, "FT_OpenEx", lib->open_ex)
        && resolve(m, "FT_Close", lib->close) && resolve(m, "FT_Purge", lib->purge)
        && resolve(m, "FT_SetBaudRate", lib->set_baud_rate)
        && resolve(m, "FT_SetDataCharacteristics", lib->set_data_characteristics)
        && resolve(m, "FT_Write", lib->write) && resolve(m, "FT_Read", lib->read);
    if (!complete)
        return nullptr;
    // The result is ignored: a missing FT_SetTimeouts leaves set_timeouts null, which VendorDevice
    // checks before calling it.
    resolve(m, "FT_SetTimeouts", lib->set_timeouts);
    return lib;
}

constexpr DWORD write_timeout_ms = 5000;

class VendorDevice final : public Device {
public:
    VendorDevice(std::shared_ptr<VendorLibrary> lib, FT_HANDLE handle) : lib_(std::move(lib)), handle_(handle)
    {
        // The read timeout is ReadWait::max_sleep, so each library read returns after at most that
        // long and read() can run the hook between them; writes give up after 5000 ms.
        if (lib_->set_timeouts)
            lib_->set_timeouts(handle_, ReadWait::max_sleep.count(), write_timeout_ms);
    }
    ~VendorDevice() override
    {
        if (handle_)
            lib_->close(handle_);
    }

    FT_STATUS close() override
    {
        // handle_ is nulled afterwards so the destructor does not close the same handle a second
        // time.
        const FT_STATUS status = lib_->close(handle_);
        handle_ = nullptr;
        return status;
    }
    FT_STATUS purge(DWORD mask) override { return lib_->purge(handle_, mask); }
    FT_STATUS set_baud_rate(DWORD baud_rate) override { return lib_->set_baud_rate(handle_, baud_rate); }
    FT_STATUS set_data_characteristics(UCHAR word_length, UCHAR stop_bits, UCHAR parity) override
    {
        return lib_->set_data_characteristics(handle_, word_length, stop_bits, parity);
    }
    FT_STATUS write(const std::uint8_t* buffer, DWORD n, DWORD& written) override
    {
        return lib_->write(handle_, const_cast<std::uint8_t*>(buffer), n, &written);
    }
    FT_STATUS read(std::uint8_t* buffer, DWORD n, DWORD& read, ReadWait& wait) override
    {
        read = 0;
        // A timed-out library read returns FT_OK with fewer bytes. For example, with n = 100 a
        // first read bringing 40 calls the hook with the elapsed time and 40, and the next read
        // asks for the remaining 60. A non-OK status returns at once, with the bytes already read
        // counted.
        while (read < n) {
            const auto start = std::chrono::steady_clock::now();
            DWORD got = 0;
            const FT_STATUS status = lib_->read(handle_, buffer + read, n - read, &got);
            // got is clamped so read never passes n, whatever the library reports.
            read += std::min(got, n - read);
            if (status != FT_OK)
                return status;
            if (read < n && !wait.keep_waiting(std::chrono::steady_clock::now() - start, read))
                return FT_IO_ERROR;
        }
        return FT_OK;
    }

private:
    std::shared_ptr<VendorLibrary> lib_;
    FT_HANDLE handle_;
};

class VendorBackend final : public Backend {
public:
    explicit VendorBackend(std::shared_ptr<VendorLibrary> lib) : lib_(std::move(lib)) {}

    FT_STATUS count(DWORD& devices) override
    {
        // With FT_LIST_NUMBER_ONLY the library writes the number of devices into `devices`.
        return lib_->list_devices(&devices, nullptr, FT_LIST_NUMBER_ONLY);
    }

    FT_STATUS text(DWORD index, TextKind kind, QByteArray& text) override
    {
        // The library writes up to 64 characters; the FT_* layer cuts them.
        char buffer[256] = {};
        const DWORD flag = kind == TextKind::Serial ? FT_OPEN_BY_SERIAL_NUMBER : FT_OPEN_BY_DESCRIPTION;
        // With FT_LIST_BY_INDEX the index itself travels in the pointer argument, not a pointer to
        // it.
        const FT_STATUS status
            = lib_->list_devices(reinterpret_cast<void*>(std::uintptr_t{index}), buffer, FT_LIST_BY_INDEX | flag);
        // The last byte is forced to zero, so the QByteArray stops within the buffer whatever the
        // library wrote.
        buffer[sizeof buffer - 1] = 0;
        if (status == FT_OK)
            text = QByteArray(buffer);
        return status;
    }

    FT_STATUS open(const QByteArray& serial, std::shared_ptr<Device>& device) override
    {
        FT_HANDLE handle = nullptr;
        QByteArray text = serial;  // the library takes a non-const pointer
        const FT_STATUS status = lib_->open_ex(text.data(), FT_OPEN_BY_SERIAL_NUMBER, &handle);
        if (status != FT_OK)
            return status;
        // The device shares lib_, keeping the library loaded for as long as the device lives.
        device = std::make_shared<VendorDevice>(lib_, handle);
        return FT_OK;
    }

private:
    std::shared_ptr<VendorLibrary> lib_;
};

}  // namespace

std::shared_ptr<Backend> make_vendor_backend(const char* library)
{
    auto lib = load(library);
    // Null when load failed, which real_backend() takes as the cue to fall back to libftdi.
    return lib ? std::make_shared<VendorBackend>(std::move(lib)) : nullptr;
}

}  // namespace ftd2xx
