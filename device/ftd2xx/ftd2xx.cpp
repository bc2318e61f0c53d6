/*
 * Implements the D2XX calls over one process-wide LinkState: a backend list built on first use,
 * the device count of each backend from the last count, and a map from handle numbers to open
 * devices. Listing turns a global index into a backend and its own index; opening tries the
 * backends in order and hands out a new number. Every other call looks its handle up and passes
 * the call on to that device. ft_set_backends drops all open handles and counts at once.
 */
#include "device/ftd2xx/ftd2xx.h"

#include "device/ftd2xx/backend.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

struct LinkState {
    bool have_backends = false;
    ftd2xx::BackendList backends;
    // Devices of each backend at the last count, in the order of `backends`.
    bool have_counts = false;
    // Read by list_by_index; cleared whenever the backend list changes, so indices never mix
    // lists.
    std::vector<DWORD> counts;
    // Handles are numbers counted up from 1 and never reused, so a closed
    // handle cannot name a later device.
    std::map<std::uintptr_t, std::shared_ptr<ftd2xx::Device>> open;
    // Starts at 1, so handle 0 never finds a device and fails as invalid.
    std::uintptr_t next_handle = 1;
    std::function<bool(std::uint32_t)> read_wait_hook;
    QString last_open_hint;
};

LinkState& link()
{
    // A function-local static, built on first use.
    static LinkState state;
    return state;
}

std::uintptr_t handle_number(FT_HANDLE handle)
{
    // The handle is only a number in pointer form and is never dereferenced.
    return reinterpret_cast<std::uintptr_t>(handle);
}

// Returns a shared_ptr copy, which keeps the device alive for the caller even if its handle is
// closed meanwhile.
std::shared_ptr<ftd2xx::Device> find_device(FT_HANDLE handle)
{
    auto& open = link().open;
    const auto it = open.find(handle_number(handle));
    return it == open.end() ? nullptr : it->second;
}

// A backend whose count fails contributes no devices; the first failure is
// the result, the devices of the others are still counted.
FT_STATUS count_devices(LinkState& state, DWORD& total)
{
    FT_STATUS result = FT_OK;
    state.counts.clear();
    total = 0;
    for (const auto& backend : ft_backends()) {
        DWORD count = 0;
        const FT_STATUS status = backend->count(count);
        if (status != FT_OK) {
            // A failing backend may have set count partway; zeroing it keeps its devices out of
            // the index space.
            count = 0;
            if (result == FT_OK)
                result = status;
        }
        state.counts.push_back(count);
        total += count;
    }
    // Set even when a backend failed, so listing uses these counts rather than counting again.
    state.have_counts = true;
    return result;
}

void copy_text(const QByteArray& text, void* buffer)
{
    // Longer texts are cut: a 60-byte serial gives 49 bytes plus the terminating zero at index 49.
    const auto length = std::min<qsizetype>(text.size(), FT_TEXT_CAPACITY - 1);
    auto* out = static_cast<char*>(buffer);
    std::memcpy(out, text.constData(), static_cast<std::size_t>(length));
    out[length] = 0;
}

FT_STATUS list_by_index(void* index_arg, void* buffer, ftd2xx::TextKind kind)
{
    auto& state = link();
    if (!buffer)
        return FT_INVALID_PARAMETER;
    if (!state.have_counts) {
        DWORD total = 0;
        count_devices(state, total);
    }
    // The index arrives in the pointer's place, not behind it.
    std::uintptr_t index = handle_number(index_arg);
    const auto& backends = ft_backends();
    // Skips whole backends. With counts {3, 2}, index 4 passes the first backend (4 - 3 = 1) and
    // asks the second for its index 1.
    for (std::size_t b = 0; b < backends.size() && b < state.counts.size(); ++b) {
        if (index >= state.counts[b]) {
            index -= state.counts[b];
            continue;
        }
        QByteArray text;
        const FT_STATUS status = backends[b]->text(static_cast<DWORD>(index), kind, text);
        if (status == FT_OK)
            copy_text(text, buffer);
        return status;
    }
    // The index lies beyond the last count's total.
    return FT_DEVICE_NOT_FOUND;
}

}  // namespace

namespace ftd2xx {

bool ReadWait::keep_waiting(std::chrono::nanoseconds slept, std::uint32_t bytes_so_far)
{
    // The hook runs only once hook_interval of sleep has built up, not on every wake-up.
    since_hook_ += slept;
    if (since_hook_ < hook_interval)
        return true;
    since_hook_ = std::chrono::nanoseconds{0};
    // A copy: the hook may replace itself.
    const auto hook = link().read_wait_hook;
    if (hook && !hook(bytes_so_far))
        return false;
    // The hook may have closed the device or replaced the backends.
    return link().open.count(handle_number(handle_)) != 0;
}

}  // namespace ftd2xx

const ftd2xx::BackendList& ft_backends()
{
    auto& state = link();
    if (!state.have_backends) {
        state.backends = {ftd2xx::real_backend()};
        state.have_backends = true;
    }
    // Unless ft_set_backends ran first, the list holds only the real backend.
    return state.backends;
}

void ft_set_backends(ftd2xx::BackendList backends)
{
    auto& state = link();
    // Released after the new list is in place, so a device that calls back
    // into this layer while closing finds a consistent state.
    auto previous = std::move(state.open);
    // A moved-from map has no guaranteed contents; clearing it makes open surely empty.
    state.open.clear();
    state.backends = std::move(backends);
    state.have_backends = true;
    state.have_counts = false;
    state.counts.clear();
    previous.clear();
}

void ft_set_read_wait_hook(std::function<bool(std::uint32_t)> hook)
{
    link().read_wait_hook = std::move(hook);
}

QString ft_last_open_failure_hint()
{
    return link().last_open_hint;
}

FT_STATUS FT_ListDevices(void* arg1, void* arg2, DWORD flags)
{
    switch (flags) {
    case FT_LIST_NUMBER_ONLY: {
        if (!arg1)
            return FT_INVALID_PARAMETER;
        DWORD total = 0;
        const FT_STATUS status = count_devices(link(), total);
        *static_cast<DWORD*>(arg1) = total;
        return status;
    }
    // Only these exact flag combinations are accepted; any other mix is rejected.
    case FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER:
        return list_by_index(arg1, arg2, ftd2xx::TextKind::Serial);
    case FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION:
        return list_by_index(arg1, arg2, ftd2xx::TextKind::Description);
    default:
        return FT_INVALID_PARAMETER;
    }
}

FT_STATUS FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* handle)
{
    // Opening by description is not supported here.
    if (!arg || !handle || flags != FT_OPEN_BY_SERIAL_NUMBER)
        return FT_INVALID_PARAMETER;
    auto& state = link();
    const QByteArray serial(static_cast<const char*>(arg));
    // Cleared first, so a successful open leaves no hint from an earlier failure.
    state.last_open_hint.clear();
    QString not_found_hint;
    for (const auto& backend : ft_backends()) {
        std::shared_ptr<ftd2xx::Device> device;
        const FT_STATUS status = backend->open(serial, device);
        if (status == FT_DEVICE_NOT_FOUND) {
            // A backend that saw devices it could not read may know why.
            if (not_found_hint.isEmpty())
                not_found_hint = backend->last_open_failure_hint();
            continue;
        }
        // Any other failure ends the search at this backend; an OK status without a device counts
        // as not opened.
        if (status != FT_OK || !device) {
            state.last_open_hint = backend->last_open_failure_hint();
            return status != FT_OK ? status : FT_DEVICE_NOT_OPENED;
        }
        // Post-increment: this handle takes the current number and the next open takes a higher
        // one.
        const std::uintptr_t number = state.next_handle++;
        state.open.emplace(number, std::move(device));
        *handle = reinterpret_cast<FT_HANDLE>(number);
        return FT_OK;
    }
    // No backend had the serial; the hint is the first one that a backend could give.
    state.last_open_hint = not_found_hint;
    return FT_DEVICE_NOT_FOUND;
}

FT_STATUS FT_Close(FT_HANDLE handle)
{
    auto device = find_device(handle);
    if (!device)
        return FT_INVALID_HANDLE;
    // Erased before closing, so the handle is invalid even when close fails; the local shared_ptr
    // keeps the device alive until close returns.
    link().open.erase(handle_number(handle));
    return device->close();
}

FT_STATUS FT_Purge(FT_HANDLE handle, DWORD mask)
{
    const auto device = find_device(handle);
    return device ? device->purge(mask) : FT_INVALID_HANDLE;
}

FT_STATUS FT_SetBaudRate(FT_HANDLE handle, DWORD baud_rate)
{
    const auto device = find_device(handle);
    return device ? device->set_baud_rate(baud_rate) : FT_INVALID_HANDLE;
}

FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, UCHAR word_length, UCHAR stop_bits, UCHAR parity)
{
    const auto device = find_device(handle);
    return device ? device->set_data_characteristics(word_length, stop_bits, parity) : FT_INVALID_HANDLE;
}

FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD n, DWORD* written)
{
    const auto device = find_device(handle);
    if (!device)
        return FT_INVALID_HANDLE;
    if (!written || (!buffer && n != 0))
        return FT_INVALID_PARAMETER;
    DWORD count = 0;
    // A zero-length write never reaches the device.
    const FT_STATUS status = n == 0 ? FT_OK : device->write(static_cast<const std::uint8_t*>(buffer), n, count);
    *written = count;
    return status;
}

FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD n, DWORD* read)
{
    // Held for the whole read: the wait hook may close the handle meanwhile.
    const auto device = find_device(handle);
    if (!device)
        return FT_INVALID_HANDLE;
    if (!read || (!buffer && n != 0))
        return FT_INVALID_PARAMETER;
    DWORD count = 0;
    // Bound to the handle, so the wait stops once the hook has closed this handle or replaced the
    // backends.
    ftd2xx::ReadWait wait(handle);
    const FT_STATUS status = n == 0 ? FT_OK : device->read(static_cast<std::uint8_t*>(buffer), n, count, wait);
    *read = count;
    return status;
}

FT_STATUS FT_GetLeadBound(FT_HANDLE handle, DWORD* bytes)
{
    const auto device = find_device(handle);
    if (!device)
        return FT_INVALID_HANDLE;
    if (!bytes)
        return FT_INVALID_PARAMETER;
    *bytes = device->lead_bound();
    return FT_OK;
}

FT_STATUS FT_CheckPresence(FT_HANDLE handle)
{
    const auto device = find_device(handle);
    if (!device)
        return FT_INVALID_HANDLE;
    // Reports the unplug that the device recorded; it does not query the bus.
    return device->unplugged() ? FT_DEVICE_NOT_FOUND : FT_OK;
}
